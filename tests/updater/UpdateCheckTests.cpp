// The update check against the HTTPS server: which box each answer gives, or the dialog, for a check
// the user asked for and for the background check; one check at a time; the checker's end.
#include "UpdaterTestSupport.h"

using namespace updatertest;

namespace
{
// The path the feed is routed at on the test server; a check reaches it only because the fixture's
// settings point the checker at this server.
constexpr const char* feedPath = "/latest-vesrion";
constexpr const char* failedTitle = "Update Server Communication Error";
constexpr const char* upToDateTitle = "No New Version Available";
constexpr const char* noDownloadTitle = "Failed to find any new downloads";
// Not a box title but the marker outcomeOf uses for an open dialog; a dialog with a box as well
// would read as this word followed by the title and match no case.
constexpr const char* dialog = "dialog";
constexpr const char* noServerTitle = "No Update Server Set";
} // namespace

// Turns one whole check into a single string, so each table row states its expected end in one
// field.
class UpdateCheck : public UpdaterTest
{
protected:
    // What the check ended in: a box's title, "dialog", or empty for nothing.
    juce::String outcomeOf (bool background)
    {
        // Cleared first, so only this check's boxes count.
        host.boxes.clear();
        runCheck (background);
        juce::String outcome;
        // The dialog is tested before the boxes and the title is appended, so an outcome with both
        // shows both.
        if (checker()->dialogWindow != nullptr)
            outcome = dialog;
        if (! host.boxes.empty())
            outcome += host.boxes.front().title;
        // A check that raises two boxes fails here, though only the first title goes into the
        // outcome.
        EXPECT_LE (host.boxes.size(), 1u);
        // Closes the dialog and any box so the next check starts with nothing modal; the 20 ms
        // loop lets the closing take effect.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
        return outcome;
    }
};

// Each answer runs twice: interactively it must end in its box, in the background in silence,
// except that a found package opens the dialog in both modes.
TEST_F (UpdateCheck, EachAnswerEndsInItsBoxForTheUserAndInSilenceInTheBackground)
{
    // The installed version is 2.3.7 (the up-to-date message names it), so a 2.4 tag is newer and
    // this package is the one to find.
    const auto package = packageAsset ("2.4", "https://127.0.0.1/p");
    struct Case
    {
        const char* what;
        int status;
        std::string body;
        const char* interactive;
        const char* background;
    };
    // Rows fall in four groups: unreadable feeds or a bad status give the communication error; a
    // tag not above 2.3.7 gives up to date; a newer tag whose package name does not match exactly
    // (case counts, and so does a tag with path parts) gives no download; a matching package gives
    // the dialog, even after non-object elements or without a url.
    const Case cases[] = {
        { "an array", 200, "[" + feedFor ("2.4", "[" + package + "]") + "]", failedTitle, "" },
        { "plain text", 200, "version 2.4", failedTitle, "" },
        { "no tag", 200, R"({"assets": [])" + package + "]}", failedTitle, "" },
        { "an empty tag", 200, feedFor ("", "[" + package + "]"), failedTitle, "" },
        { "assets not an array", 200, feedFor ("2.4", package), failedTitle, "" },
        { "status 500", 500, feedFor ("2.4", "[" + package + "]"), failedTitle, "" },
        { "the same version", 200, feedFor ("2.3.7", "[" + packageAsset ("2.3.7", "https://127.0.0.1/p") + "]"), upToDateTitle, "" },
        { "an older version", 200, feedFor ("2.2.9", "[" + packageAsset ("2.2.9", "https://127.0.0.1/p") + "]"), upToDateTitle, "" },
        { "a name differing in case", 200, feedFor ("2.4", R"([{"name": "orbrook_pravel_v2.4.pkg", "url": "https://127.0.0.1/p"}])"), noDownloadTitle, "" },
        { "a version naming a path", 200, feedFor ("3.0/../../x", "[" + packageAsset ("3.0/../../x", "https://127.0.0.1/p") + "]"), noDownloadTitle, "" },
        { "non-object elements before the package", 200, feedFor ("2.4", "[1, \"x\", " + package + "]"), dialog, dialog },
        { "the package without a url", 200, feedFor ("2.4", R"([{"name": "Orbrook_Pravel_v2.4.pkg"}])"), dialog, dialog },
        { "a newer release with its package", 200, feedFor ("2.4", "[" + package + "]"), dialog, dialog },
    };
    for (const auto& c : cases)
    {
        // The route is replaced each row, so the two checks of a row both get that row's answer.
        server->route (feedPath, { c.status, c.body, {}, false });
        EXPECT_EQ (outcomeOf (false), c.interactive) << c.what << " (interactive)";
        EXPECT_EQ (outcomeOf (true), c.background) << c.what << " (background)";
    }
}

TEST_F (UpdateCheck, MessagesAndTheRequestAreAsTheUserSeesThem)
{
    // Empty assets with the current version still read as up to date, so the version is compared
    // before any package is looked for.
    server->route (feedPath, { 200, feedFor ("2.3.7", "[]"), {}, false });
    runCheck (false);
    ASSERT_EQ (host.boxes.size(), 1u);
    EXPECT_EQ (host.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (host.boxes[0].message, "Your PRAVEL version 2.3.7 is up to date.");

    server->route (feedPath, { 200, "nonsense", {}, false });
    host.boxes.clear();
    runCheck (false);
    ASSERT_EQ (host.boxes.size(), 1u);
    EXPECT_EQ (host.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (host.boxes[0].message, "Failed to communicate with the Quenby Audio update server.\nPlease try again in a few minutes.\n\n"
                                      "If this problem persists you can download the latest version of PRAVEL from www.quenbyaudio.com");

    // One request per check: two checks, two records, the first a GET for the feed path.
    const auto requests = server->requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, feedPath);
    EXPECT_TRUE (juce::String (requests[0].head).startsWith ("GET "));
}

TEST_F (UpdateCheck, NothingIsContactedWithoutAServerOrOverPlainHttpOrAnUntrustedCertificate)
{
    struct Case
    {
        const char* what;
        juce::String server;
        juce::String authority;
    };
    // The bare HTTPS base with no path, as the server setting.
    const juce::String secure = server->url ("");
    const auto foreignAuthority = home().getChildFile ("other-authority");
    foreignAuthority.createDirectory();
    // A second server with its own authority, written into a different folder; that authority did
    // not sign the first server's certificate.
    TestHttpsServer other (foreignAuthority.getFullPathName().toStdString());
    const Case cases[] = {
        { "a plain http server", "http://127.0.0.1:" + juce::String (server->port()), server->authorityFile() },
        { "a certificate from another authority", secure, other.authorityFile() },
        { "the system's authorities", secure, {} },
    };
    // A newer release with its package, so a check that got through would open the dialog; the
    // error box therefore shows that the connection was refused.
    server->route (feedPath, { 200, feedFor ("2.4", "[" + packageAsset ("2.4", "https://127.0.0.1/p") + "]"), {}, false });
    for (const auto& c : cases)
    {
        // Both settings are overwritten each row; the last row leaves the authority empty, which
        // falls back to the system's authorities, and those do not include the test authority.
        settings().setValue (LatestVersionCheckerAndUpdater::updateServerKey, c.server);
        settings().setValue (LatestVersionCheckerAndUpdater::certificateAuthorityFileKey, c.authority);
        EXPECT_EQ (outcomeOf (false), failedTitle) << c.what;
        EXPECT_EQ (outcomeOf (true), "") << c.what;
    }
    // No request ever got through: a client that distrusts the certificate hangs up after the handshake.
    for (const auto& request : server->requests())
        EXPECT_EQ (request.head, "");
}

// Trying again never helps while no server is set: the user is told that none is, and where it is set.
TEST_F (UpdateCheck, WithoutAServerTheUserIsToldThatNoneIsSetAndWhere)
{
    // Empty, blank and a lone slash all count as no server: silence in the background, and
    // interactively a box naming the setting and the settings file instead of the advice to try
    // again.
    for (const juce::String unset : { "", "  ", "/" })
    {
        settings().setValue (LatestVersionCheckerAndUpdater::updateServerKey, unset);
        EXPECT_EQ (outcomeOf (true), "") << "[" << unset << "]";
        host.boxes.clear();
        runCheck (false);
        ASSERT_EQ (host.boxes.size(), 1u) << "[" << unset << "]";
        EXPECT_EQ (host.boxes[0].title, noServerTitle);
        EXPECT_EQ (host.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_TRUE (host.boxes[0].message.contains ("No update server is set")) << host.boxes[0].message;
        EXPECT_TRUE (host.boxes[0].message.contains ("\"updateServerAddress\" in " + settings().getFile().getFullPathName()))
            << host.boxes[0].message;
        EXPECT_FALSE (host.boxes[0].message.contains ("try again"));
    }
    // None of the three values led to a request.
    EXPECT_TRUE (server->requests().empty());
}

TEST_F (UpdateCheck, ARedirectIsFollowedOnlyToHttps)
{
    const auto feed = feedFor ("2.4", "[" + packageAsset ("2.4", "https://127.0.0.1/p") + "]");
    server->route ("/moved", { 200, feed, {}, false });
    // A redirect to the HTTPS address of the routed /moved page is followed and ends in the
    // dialog.
    server->route (feedPath, { 302, "", { "Location: " + server->url ("/moved") }, false });
    EXPECT_EQ (outcomeOf (false), dialog);

    // The same page over plain http is refused, so the check fails although the target would
    // answer.
    server->route (feedPath, { 302, "", { "Location: http://127.0.0.1:" + std::to_string (server->port()) + "/moved" }, false });
    EXPECT_EQ (outcomeOf (false), failedTitle);
}

TEST_F (UpdateCheck, AStartWhileACheckRunsIsIgnoredAndTheCheckerEndsARequestThatHangs)
{
    // A stalling answer: the server sends the headers and half the body and then holds, so the
    // check's thread stays busy reading.
    server->route (feedPath, { 200, feedFor ("2.3.7", "[]"), {}, true });
    LatestVersionCheckerAndUpdater::startCheck (true);
    // Waits until the server has logged the request, so the check is surely mid-read when the
    // second start comes.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! server->requests().empty(); }));
    LatestVersionCheckerAndUpdater::startCheck (false); // ignored: the background check keeps running
    // The flag is still the background one, so the second start changed nothing in the running
    // check.
    EXPECT_TRUE (checker()->backgroundCheck);
    EXPECT_TRUE (checker()->isThreadRunning());

    // Shutdown while the server holds the answer back: the checker stops its request and goes.
    const auto started = juce::Time::getMillisecondCounter();
    // Must end within 3 seconds although the stall is never released here; releaseStalls only runs
    // in TearDown.
    LatestVersionCheckerAndUpdater::deleteInstance();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    EXPECT_EQ (checker(), nullptr);
    pravel::test::runMessageLoopFor (50);
    // The ended check posts no box, even after 50 ms of message loop.
    EXPECT_TRUE (host.boxes.empty());
    // A single request: the ignored start never reached the server.
    EXPECT_EQ (server->requests().size(), 1u);
}

TEST_F (UpdateCheck, AnAnswerOverOneMebibyteOrACheckOverItsTimeFailsAsACheckWithoutAnswerDoes)
{
    // The limit is a shared static, saved so it can be put back after the rows that lower it.
    const auto savedTime = LatestVersionCheckerAndUpdater::maximumCheckMilliseconds;
    const auto feed = feedFor ("2.4", "[" + packageAsset ("2.4", "https://127.0.0.1/p") + "]");
    const auto mebibyte = (size_t) LatestVersionCheckerAndUpdater::maximumFeedSize;
    // The size limit is 1024 × 1024 = 1048576 bytes.
    ASSERT_EQ (mebibyte, 1024u * 1024u);
    struct Case
    {
        const char* what;
        std::string body;
        bool stall;
        int checkMilliseconds;
        const char* interactive;
    };
    // Padding with spaces keeps the JSON valid, so size alone decides: a body of exactly 1048576
    // bytes opens the dialog, 1048577 bytes or the feed plus 8388608 spaces fail; the stalled row
    // lowers the time limit to 300 ms so the half-sent body fails on time.
    const Case cases[] = {
        { "an answer of exactly one mebibyte", feed + std::string (mebibyte - feed.size(), ' '), false, savedTime, dialog },
        { "an answer one byte over", feed + std::string (mebibyte + 1 - feed.size(), ' '), false, savedTime, failedTitle },
        { "an answer of 8 MiB", feed + std::string (8 * mebibyte, ' '), false, savedTime, failedTitle },
        { "a server that stops sending halfway", feed, true, 300, failedTitle },
    };
    for (const auto& c : cases)
    {
        LatestVersionCheckerAndUpdater::maximumCheckMilliseconds = c.checkMilliseconds;
        server->route (feedPath, { 200, c.body, {}, c.stall });
        EXPECT_EQ (outcomeOf (false), c.interactive) << c.what;
        // The background check is silent unless the interactive one opened the dialog.
        EXPECT_EQ (outcomeOf (true), std::string (c.interactive) == dialog ? dialog : "") << c.what;
        // Ends the held connection of the stalled row before the next row routes a new answer.
        server->releaseStalls();
    }
    LatestVersionCheckerAndUpdater::maximumCheckMilliseconds = savedTime;
}
