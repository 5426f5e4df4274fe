// Placeholder until the folder picker lands.
