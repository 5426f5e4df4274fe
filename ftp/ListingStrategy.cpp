#include "ftp/ListingStrategy.h"

namespace {

bool AsksListAll(ListingState state) {
    return state == ListingState::ListAllElseAskFeatures ||
           state == ListingState::ListAllElseMlsd || state == ListingState::ListAllElseList;
}

// The server's reply says it does not know the request (or its argument).
bool NotUnderstood(const ListingServer& server) {
    const long code = server.LastReplyCode();
    return server.LastOutcome() == FtpFailureKind::Refused &&
           (code == 500 || code == 501 || code == 502 || code == 504);
}

}  // namespace

ListingState InitialListingState(bool takesListOptions) {
    return takesListOptions ? ListingState::ListAllElseAskFeatures : ListingState::AskFeatures;
}

ListingState WithoutListAll(ListingState state) {
    switch (state) {
        case ListingState::ListAllElseAskFeatures:
            return ListingState::AskFeatures;
        case ListingState::ListAllElseMlsd:
            return ListingState::Mlsd;
        case ListingState::ListAllElseList:
            return ListingState::List;
        default:
            return state;
    }
}

ListingState WithFeatures(ListingState state, bool offersMlsd) {
    if (state == ListingState::ListAllElseAskFeatures)
        return offersMlsd ? ListingState::ListAllElseMlsd : ListingState::ListAllElseList;
    if (state == ListingState::AskFeatures)
        return offersMlsd ? ListingState::Mlsd : ListingState::List;
    return state;
}

ListingState WithoutMlsd(ListingState state) {
    if (state == ListingState::ListAllElseMlsd)
        return ListingState::ListAllElseList;
    if (state == ListingState::Mlsd)
        return ListingState::List;
    return state;
}

// proftpd builds an MLSD listing in about twice the time of a LIST one (its own access checks,
// which it makes twice for MLSD), and vsftpd offers no MLSD; but their plain LIST leaves out every
// name that begins with a dot. "LIST -a" names them all at LIST's cost. It is taken only when it
// named the folder itself ("."): a site that makes the server ignore ls options gets the listing
// the ordinary way.
ListingStrategy::Attempt ListingStrategy::TryListAll(ListingServer& server,
                                                     const std::function<void(FtpEntry&&)>& take,
                                                     ListingReader::LineFilter wanted) {
    // The folder itself and its parent come with the option; the plain LIST names neither.
    ListingReader reader(
        ParseListLine,
        [&take](FtpEntry&& entry) {
            if (entry.name != u"." && entry.name != u"..")
                take(std::move(entry));
        },
        wanted);
    const bool arrived = server.Receive("LIST -a", reader);
    if (server.TooLarge())
        return Attempt::TooLarge;
    if (arrived && reader.SawCurrentFolder())
        return Attempt::Listed;
    if (!arrived && server.LastOutcome() != FtpFailureKind::Refused)
        return Attempt::Failed;  // no answer in time, the connection was lost, ...
    // The option was ignored (a listing without the folder itself; vsftpd lists a folder that is
    // not there as empty) or not understood.
    if ((arrived && server.LinesReceived() > 0) || NotUnderstood(server))
        state_ = WithoutListAll(state_);
    return Attempt::NotListed;
}

ListingStrategy::Attempt ListingStrategy::TryMlsd(ListingServer& server,
                                                  const std::function<void(FtpEntry&&)>& take,
                                                  ListingReader::LineFilter wanted) {
    ListingReader reader(ParseMlsdLine, take, wanted);
    const bool listed = server.Receive("MLSD", reader);
    if (server.TooLarge())
        return Attempt::TooLarge;
    if (listed)
        return Attempt::Listed;
    if (!NotUnderstood(server))
        return Attempt::Failed;
    state_ = WithoutMlsd(state_);  // announced but not understood: LIST from now on
    return Attempt::NotListed;
}

ListingResult ListingStrategy::List(ListingServer& server,
                                    const std::function<void(FtpEntry&&)>& take,
                                    ListingReader::LineFilter wanted) {
    Attempt attempt = Attempt::NotListed;
    if (AsksListAll(state_))
        attempt = TryListAll(server, take, wanted);
    if (attempt == Attempt::NotListed &&
        (state_ == ListingState::ListAllElseAskFeatures || state_ == ListingState::AskFeatures)) {
        const std::optional<bool> mlsd = server.AskOffersMlsd();
        if (!mlsd)
            return ListingResult::Failed;  // no answer in time, or the connection was lost
        state_ = WithFeatures(state_, *mlsd);
    }
    if (attempt == Attempt::NotListed &&
        (state_ == ListingState::ListAllElseMlsd || state_ == ListingState::Mlsd)) {
        attempt = TryMlsd(server, take, wanted);
    }
    if (attempt == Attempt::NotListed) {
        ListingReader reader(ParseListLine, take, wanted);
        attempt = server.Receive(nullptr, reader) ? Attempt::Listed : Attempt::Failed;
        if (server.TooLarge())
            attempt = Attempt::TooLarge;
    }
    switch (attempt) {
        case Attempt::Listed:
            return ListingResult::Listed;
        case Attempt::TooLarge:
            return ListingResult::TooLarge;
        default:
            return ListingResult::Failed;
    }
}
