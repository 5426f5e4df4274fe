#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

#include "ftp/FtpListing.h"
#include "ftp/FtpSession.h"

// Which request a session's listings ask for first, learnt as its listings go. "LIST -a" names
// the entries whose names begin with a dot, which a plain LIST leaves out; MLSD names them too
// where the server offers it (FEAT tells, asked before the first listing that needs to know).
enum class ListingState {
    ListAllElseAskFeatures,  // "LIST -a"; when it does not name the folder, as AskFeatures
    ListAllElseMlsd,         // "LIST -a"; when it does not name the folder, as Mlsd
    ListAllElseList,         // "LIST -a"; when it does not name the folder, as List
    AskFeatures,             // FEAT not asked yet: MLSD when the server offers it, else LIST
    Mlsd,                    // MLSD, then LIST when the server does not understand it
    List,                    // plain LIST
};

// The state at the login: "LIST -a" first for a server whose greeting names it as one that takes
// ls options.
ListingState InitialListingState(bool takesListOptions);
// The state once "LIST -a" was ignored or not understood.
ListingState WithoutListAll(ListingState state);
// The state once FEAT told whether MLSD is offered.
ListingState WithFeatures(ListingState state, bool offersMlsd);
// The state once MLSD was announced but not understood.
ListingState WithoutMlsd(ListingState state);

// What the listing asks of the server.
class ListingServer {
  public:
    virtual ~ListingServer() = default;
    // Asks for the listing with `request` (LIST when null) and reads it with `reader`; false when
    // it did not arrive whole.
    virtual bool Receive(const char* request, ListingReader& reader) = 0;
    // Whether the server offers MLSD (FEAT); empty when FEAT got no answer at all.
    virtual std::optional<bool> AskOffersMlsd() = 0;
    // The listing received passed its limits.
    virtual bool TooLarge() const = 0;
    // Line ends seen in the listing received.
    virtual qint64 LinesReceived() const = 0;
    // Why the last request failed, and the server's last reply code.
    virtual FtpFailureKind LastOutcome() const = 0;
    virtual long LastReplyCode() const = 0;
};

enum class ListingResult {
    Listed,    // the listing arrived whole
    TooLarge,  // it passed a million lines or 128 MiB
    Failed,    // as the last request's outcome tells
};

// Lists a folder through `server` in the form the state says, learning from the replies. `take`
// receives the entries (after `server.Receive` starts each attempt afresh).
class ListingStrategy {
  public:
    explicit ListingStrategy(ListingState state = ListingState::AskFeatures) : state_(state) {}
    ListingState State() const { return state_; }

    ListingResult List(ListingServer& server, const std::function<void(FtpEntry&&)>& take,
                       ListingReader::LineFilter wanted);

  private:
    enum class Attempt { Listed, TooLarge, Failed, NotListed };
    Attempt TryListAll(ListingServer& server, const std::function<void(FtpEntry&&)>& take,
                       ListingReader::LineFilter wanted);
    Attempt TryMlsd(ListingServer& server, const std::function<void(FtpEntry&&)>& take,
                    ListingReader::LineFilter wanted);

    ListingState state_;
};
