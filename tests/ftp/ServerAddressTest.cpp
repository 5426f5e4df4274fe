/*
 * Checks AddressOf, which takes the host box's text and the port box's number and returns the
 * scheme, the bare host name and the port to use. A scheme prefix in any letter case sets the
 * scheme and is stripped. Port 22 with no prefix means SFTP, and with a prefix the usual 21 gives
 * way to that scheme's own port, 22 or 990, while any other number is kept.
 */
#include "ftp/ServerAddress.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

namespace {

TEST(ServerAddress, SchemeAndPortFromTheHostAndPortBoxes) {
    using S = ServerAddress::Scheme;
    const struct {
        const char* host;
        int port;
        S scheme;
        const char* name;
        // Port after AddressOf replaces the box's 21 with the scheme's default.
        int usedPort;
    } cases[] = {
        {"example.org", 21, S::Ftp, "example.org", 21},
        {"example.org", 2121, S::Ftp, "example.org", 2121},
        {"example.org", 22, S::Sftp, "example.org", 22},
        {"sftp://example.org", 21, S::Sftp, "example.org", 22},
        {"SFTP://example.org", 2222, S::Sftp, "example.org", 2222},
        {"ftps://example.org", 21, S::Ftps, "example.org", 990},
        {"ftps://example.org", 2990, S::Ftps, "example.org", 2990},
        {"ftp://example.org", 21, S::Ftp, "example.org", 21},
        {"ftp://example.org", 22, S::Ftp, "example.org", 22},
        {"sftp://[::1]", 21, S::Sftp, "[::1]", 22},
        {"sftpx://example.org", 21, S::Ftp, "sftpx://example.org", 21},  // refused later
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const ServerAddress address = AddressOf(c.host, c.port);
        EXPECT_EQ(address.scheme, c.scheme);
        EXPECT_EQ(address.host, c.name);
        EXPECT_EQ(address.port, c.usedPort);
    }
}

}  // namespace
