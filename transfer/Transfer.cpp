// Placeholder until the transfer commands land.
