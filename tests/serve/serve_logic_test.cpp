// The bench page's rules on their own: who is let in, and what the table and
// the progress show.
#include <gtest/gtest.h>

#include <set>

#include "kt7/serve/access_guard.h"
#include "kt7/serve/bench_model.h"

using namespace kt7;

namespace {

// The last three fields are compared only when valid is true, so refused addresses just carry
// false and 0 there.
struct ListenCase {
    const char* text;
    bool valid;
    bool loopback;
    bool wildcard;
    int port;
};

TEST(ListenAddress, AcceptsOnlyIpLiteralsWithAPort) {
    const ListenCase cases[] = {
        {"127.0.0.1:8077", true, true, false, 8077},
        {"127.12.0.3:80", true, true, false, 80},
        {"[::1]:8077", true, true, false, 8077},
        {"0.0.0.0:8077", true, false, true, 8077},
        {"[::]:9000", true, false, true, 9000},
        {"192.168.1.5:0", true, false, false, 0},
        {"localhost:8077", false, false, false, 0},
        {"bench.example:8077", false, false, false, 0},
        {"127.0.0.1", false, false, false, 0},
        {"127.0.0.1:", false, false, false, 0},
        {"127.0.0.1:65536", false, false, false, 0},
        {"127.0.0.1:80a", false, false, false, 0},
        {"::1:8077", false, false, false, 0},
        {"[::1]8077", false, false, false, 0},
        {"[127.0.0.1]:8077", false, false, false, 0},
        {":8077", false, false, false, 0},
        {"", false, false, false, 0},
    };
    for (const ListenCase& c : cases) {
        ListenAddress address;
        // An empty string means the address was accepted; otherwise it holds the reason, which is
        // printed when a row fails.
        std::string problem = parseListenAddress(c.text, address);
        EXPECT_EQ(problem.empty(), c.valid) << c.text << ": " << problem;
        if (c.valid) {
            EXPECT_EQ(address.loopback, c.loopback) << c.text;
            EXPECT_EQ(address.wildcard, c.wildcard) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        }
    }
}

// The port is an argument of its own because listening on port 0 lets the system choose one. The
// parsed address still says 0 then, while a browser sends the real port, here 8077.
TEST(ListenAddress, HostHeaderIsWhatABrowserSends) {
    ListenAddress v4, v6;
    ASSERT_EQ(parseListenAddress("127.0.0.1:0", v4), "");
    ASSERT_EQ(parseListenAddress("[::1]:0", v6), "");
    EXPECT_EQ(hostHeaderOf(v4, 8077), "127.0.0.1:8077");
    EXPECT_EQ(hostHeaderOf(v6, 8077), "[::1]:8077");
}

// 64 hex digits carry 32 bytes. The set drops duplicates, so a size of 16 after 16 inserts proves
// that no two tokens were equal.
TEST(AccessToken, IsLongRandomHexAndNewEachTime) {
    std::set<std::string> tokens;
    for (int i = 0; i < 16; ++i) {
        std::string token = newAccessToken();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 16u);
}

TEST(AccessToken, MatchesOnlyTheWholeToken) {
    const std::string token = "4f1c";
    EXPECT_TRUE(sameToken(token, "4f1c"));
    // The near misses are nothing at all, a prefix, the token with one digit more, a changed last
    // digit, upper case, and a changed first digit. Comparing only the shorter length would let
    // "4f1" or "4f1c0" pass.
    for (const char* other : {"", "4f1", "4f1c0", "4f1d", "4F1C", "0f1c"}) {
        EXPECT_FALSE(sameToken(token, other)) << other;
    }
    EXPECT_FALSE(sameToken("", "")) << "a server without a token lets nobody in";
}

// Builds the policy of a server that listens on the given address and really got the given port;
// the two differ when the address asks for port 0. EXPECT is used because gtest's ASSERT macros
// return without a value and so do not compile in a function that returns one.
AccessPolicy policyOn(const char* listen, int port) {
    AccessPolicy policy;
    EXPECT_EQ(parseListenAddress(listen, policy.listen), "");
    policy.port = port;
    policy.token = "feedc0de";
    return policy;
}

// An empty fetchSite or token stands for a request that brings none.
struct RequestCase {
    const char* label;
    const char* host;
    const char* origin;  // nullptr: no Origin header
    const char* fetchSite;
    const char* token;
    Refusal expected;
};

// The final true passed to checkRequest makes the token count; the fixed assets test passes false.
// The array arrives as a bare pointer, so count must match its rows: one too many reads past the
// end.
void expectRefusals(const AccessPolicy& policy, const RequestCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const RequestCase& c = cases[i];
        RequestFacts facts;
        facts.host = c.host;
        // A missing Origin is kept apart from its text, because "null" is a real value that
        // browsers send. The second test of the pointer is needed as well, since a std::string
        // must not be assigned a null pointer.
        facts.hasOrigin = c.origin != nullptr;
        facts.origin = c.origin != nullptr ? c.origin : "";
        facts.fetchSite = c.fetchSite;
        facts.token = c.token;
        EXPECT_EQ(checkRequest(policy, facts, true), c.expected) << c.label;
    }
}

TEST(RequestGuard, LoopbackServerLetsInOnlyItsOwnPageWithTheToken) {
    const RequestCase cases[] = {
        {"the page's own fetch", "127.0.0.1:8077", "http://127.0.0.1:8077", "same-origin", "feedc0de", Refusal::None},
        {"a script without Origin (curl)", "127.0.0.1:8077", nullptr, "", "feedc0de", Refusal::None},
        {"localhost names loopback too", "localhost:8077", "http://localhost:8077", "", "feedc0de", Refusal::None},
        {"typed into the address bar", "127.0.0.1:8077", nullptr, "none", "feedc0de", Refusal::None},
        {"a rebound name", "bench.example:8077", nullptr, "", "feedc0de", Refusal::OtherHost},
        {"another port", "127.0.0.1:8078", nullptr, "", "feedc0de", Refusal::OtherHost},
        {"no Host", "", nullptr, "", "feedc0de", Refusal::OtherHost},
        {"another loopback address", "127.0.0.2:8077", nullptr, "", "feedc0de", Refusal::OtherHost},
        {"another web site", "127.0.0.1:8077", "http://bench.example", "cross-site", "feedc0de", Refusal::OtherOrigin},
        {"another site, no fetch metadata", "127.0.0.1:8077", "http://bench.example", "", "feedc0de",
         Refusal::OtherOrigin},
        {"a sandboxed frame", "127.0.0.1:8077", "null", "", "feedc0de", Refusal::OtherOrigin},
        {"another scheme", "127.0.0.1:8077", "https://127.0.0.1:8077", "", "feedc0de", Refusal::OtherOrigin},
        {"origin of another port", "127.0.0.1:8077", "http://127.0.0.1:9999", "", "feedc0de", Refusal::OtherOrigin},
        {"a cross-site link", "127.0.0.1:8077", nullptr, "cross-site", "feedc0de", Refusal::OtherOrigin},
        {"a same-site page", "127.0.0.1:8077", nullptr, "same-site", "feedc0de", Refusal::OtherOrigin},
        {"no token", "127.0.0.1:8077", nullptr, "", "", Refusal::NoToken},
        {"a wrong token", "127.0.0.1:8077", nullptr, "", "feedc0df", Refusal::WrongToken},
        {"a token with more", "127.0.0.1:8077", nullptr, "", "feedc0de0", Refusal::WrongToken},
    };
    expectRefusals(policyOn("127.0.0.1:8077", 8077), cases, sizeof cases / sizeof cases[0]);
}

TEST(RequestGuard, OtherListenAddressesCheckTheirOwnHost) {
    const RequestCase onAddress[] = {
        {"its own address", "192.168.1.5:8077", "http://192.168.1.5:8077", "", "feedc0de", Refusal::None},
        {"loopback is not it", "127.0.0.1:8077", nullptr, "", "feedc0de", Refusal::OtherHost},
        {"nor localhost", "localhost:8077", nullptr, "", "feedc0de", Refusal::OtherHost},
    };
    expectRefusals(policyOn("192.168.1.5:8077", 8077), onAddress, 3);
    // On the wildcard address any IP literal with the right port is a fitting host. A name is not,
    // because whoever runs its DNS could point it at this machine.
    const RequestCase onEvery[] = {
        {"any address literal", "10.1.2.3:8077", nullptr, "", "feedc0de", Refusal::None},
        {"loopback", "127.0.0.1:8077", nullptr, "", "feedc0de", Refusal::None},
        {"a name, which could be rebound", "bench.example:8077", nullptr, "", "feedc0de", Refusal::OtherHost},
        {"the right host, the wrong port", "10.1.2.3:80", nullptr, "", "feedc0de", Refusal::OtherHost},
    };
    expectRefusals(policyOn("0.0.0.0:8077", 8077), onEvery, 4);
    const RequestCase onV6[] = {
        {"bracketed loopback", "[::1]:8077", "http://[::1]:8077", "", "feedc0de", Refusal::None},
        {"unbracketed", "::1:8077", nullptr, "", "feedc0de", Refusal::OtherHost},
    };
    expectRefusals(policyOn("[::1]:8077", 8077), onV6, 2);
}

TEST(RequestGuard, FixedAssetsNeedNoTokenButTheRightHost) {
    // The server asked for port 0 and got 41000, so the host must carry 41000. The facts hold no
    // token, and the final false lets that pass while the host is still checked.
    AccessPolicy policy = policyOn("127.0.0.1:0", 41000);
    RequestFacts facts;
    facts.host = "127.0.0.1:41000";
    EXPECT_EQ(checkRequest(policy, facts, false), Refusal::None);
    facts.host = "bench.example:41000";
    EXPECT_EQ(checkRequest(policy, facts, false), Refusal::OtherHost);
}

TEST(BenchRows, ShowDifferencesFlagsAndSilentSlots) {
    BenchColumns columns;
    // Only two columns are marked known. The file column stays unknown, so its cells are null and
    // never count as a difference.
    columns.controller.known = true;
    columns.buffer.known = true;
    columns.controller.values.setValue(3, 144);
    columns.controller.silent[7] = true;
    columns.buffer.values.setValue(3, 150);
    // 70000 is over the slot's range but stands in both columns: slot 9 must be flagged as not
    // fitting without being listed as differing.
    columns.buffer.values.setValue(9, 70000);
    columns.controller.values.setValue(9, 70000);
    columns.buffer.values.setValue(6, 80);
    columns.controller.values.setValue(6, 80);
    nlohmann::json rows = slotRowsJson(columns);
    ASSERT_EQ(rows.size(), 64u);
    std::set<int> differing;
    for (const nlohmann::json& row : rows) {
        if (row["differs"].get<bool>()) {
            differing.insert(row["address"].get<int>());
        }
        EXPECT_TRUE(row["file"].is_null()) << "no file loaded";
        EXPECT_FALSE(row["fileDiffers"].get<bool>());
    }
    EXPECT_EQ(differing, (std::set<int>{3, 7})) << "a silent slot differs from any value";
    // Rows are in address order, so the index is the slot's address.
    EXPECT_EQ(rows[3]["name"], "Motor2: Getriebeuntersetzung");
    EXPECT_TRUE(rows[7]["controller"]["value"].is_null());
    EXPECT_FALSE(rows[9]["buffer"]["fits"].get<bool>());
    EXPECT_FALSE(rows[9]["controller"]["fits"].get<bool>());
    EXPECT_TRUE(rows[3]["buffer"]["fits"].get<bool>());
    EXPECT_EQ(rows[6]["buffer"]["text"], "800mA") << "the value in the report's units";
    EXPECT_EQ(rows[20]["buffer"]["text"], "") << "a slot the report does not show";
}

TEST(BenchRows, FlagWhatTheSlotDoesNotTakeAndSayWhatItTakes) {
    struct Case {
        int address;
        int32_t value;
        bool fits;
        const char* takes;  // in the problem when flagged
    };
    // For slot 6 the values 65535 and 65536 lie on both sides of the upper limit, and -1 lies just
    // below the lower one. Slots 10, 51 and 54 take a set of choices, so their message is matched
    // by a piece of that list.
    const Case cases[] = {
        {6, 800, true, ""},
        {6, 65535, true, ""},
        {6, 65536, false, "0 to 65535"},
        {6, -1, false, "0 to 65535"},
        {10, 1, true, ""},
        {10, 5, false, "or 1 (right)"},
        {51, 2, true, ""},
        {51, 7, false, "(Full Step)"},
        {54, 3, false, "takes 0"},
    };
    for (const Case& c : cases) {
        BenchColumns columns;
        columns.buffer.known = true;
        columns.buffer.values.setValue(c.address, c.value);
        nlohmann::json cell = slotRowsJson(columns)[size_t(c.address)]["buffer"];
        EXPECT_EQ(cell["fits"].get<bool>(), c.fits) << c.address << "=" << c.value;
        if (!c.fits) {
            EXPECT_NE(cell["problem"].get<std::string>().find(c.takes), std::string::npos) << cell.dump();
        }
    }
}

TEST(BenchProgress, OneRecordForTheWholeTransfer) {
    using namespace std::chrono;
    // Every time is passed in, counted from this point, so the test needs no waiting.
    steady_clock::time_point start{};
    TransferProgress progress;
    startTransfer(progress, "write", 64 + 4 + 64, start);
    startPhase(progress, "reading the controller for the backup", 64);
    EXPECT_TRUE(progressJson(progress, start + seconds(3))["secondsLeft"].is_null()) << "no pace before a slot";
    progress.done = 64;
    // A new phase starts from the slots done so far: phaseBase becomes 64, and done goes on
    // counting over the whole transfer.
    startPhase(progress, "writing and confirming the slots that differ", 4);
    EXPECT_EQ(progress.phaseBase, 64) << "the backup read counts as done";
    progress.done = 66;
    // 66 slots in 33 s make 0.5 s a slot; the 66 left of 132 then need 33 s. Within the phase, 66
    // - 64 = 2 slots are done.
    nlohmann::json shown = progressJson(progress, start + seconds(33));
    EXPECT_DOUBLE_EQ(shown["secondsLeft"].get<double>(), 33.0) << "the time left of the whole write";
    EXPECT_EQ(shown["done"], 66);
    EXPECT_EQ(shown["total"], 132);
    EXPECT_EQ(shown["phaseDone"], 2) << "the write's own slots, for the words";
    EXPECT_EQ(shown["phaseTotal"], 4);
    EXPECT_EQ(shown["operation"], "write");
    // Once the transfer has stopped there is no time left to show, though done still stands at 66
    // of 132.
    progress.running = false;
    EXPECT_TRUE(progressJson(progress, start + seconds(99))["secondsLeft"].is_null());
}

}  // namespace
