// The server routes every endpoint of the protocol, on its method only.
#include "fixture.h"
#include "protocol/endpoints.h"

namespace brawl::testing {
namespace {

using Routes = ServerTest;

// The forms are empty and no session is sent, so a served endpoint may well answer with an error.
// What tells the two methods apart is the "no such endpoint" text, which only an unrouted request
// gets.
TEST_F(Routes, EveryProtocolEndpointIsServedOnItsMethodOnly) {
  for (const protocol::Endpoint* e : protocol::kEndpoints) {
    SCOPED_TRACE(e->path);
    const bool post = e->method == protocol::Method::Post;
    Reply served = post ? srv().post(e->path, {}) : srv().get(e->path);
    Reply other = post ? srv().get(e->path) : srv().post(e->path, {});
    EXPECT_NE(served.status, 0);
    EXPECT_EQ(served.body.find("no such endpoint"), std::string::npos) << served.body;
    EXPECT_EQ(other.status, 404);
    EXPECT_NE(other.body.find("no such endpoint"), std::string::npos) << other.body;
  }
  EXPECT_EQ(srv().post("/players/nothing", {}).status, 404);
}

}  // namespace
}  // namespace brawl::testing
