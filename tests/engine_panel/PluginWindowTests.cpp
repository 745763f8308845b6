// Editor windows of graph nodes: one per node and type, their place, size and open state in the
// node's properties, and requests made while the mixer is not on screen.
#include "PanelTestSupport.h"

#include "TestSupport.h"
#include "mixer/GraphDocumentComponent.h"

using namespace paneltest;

namespace
{
// Each test starts from one "MIDI Logger" node in the session's graph, and `document`, `graph()`
// and `mainWindow()` come from the `PanelSession` base; a failed instance or node ends the set-up
// before any test body runs.
class EditorWindows : public PanelSession
{
protected:
    void SetUp() override
    {
        auto d = internalDescription ("MIDI Logger");
        juce::String error;
        // The instance is made for 48000 Hz and 256-sample blocks, and `error` is only read by the
        // assertion below, which prints it when the instance is null.
        auto instance = mainWindow().formatManager.createPluginInstance (d, 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
        node = graph().addNode (std::move (instance), {}, Graph::UpdateKind::sync);
        ASSERT_NE (node, nullptr);
    }

    // Kept as a `Ptr` in the fixture so that the node and its `properties` stay readable after
    // `removeNode`, which two tests rely on.
    Graph::Node::Ptr node;
};
} // namespace

TEST_F (EditorWindows, OneWindowPerNodeAndType)
{
    // Asking again for the same node and type gives back the same window rather than a second one.
    // The normal window hosts the processor's active editor as its content, while the generic one
    // has no content component here.
    auto* normal = document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal);
    ASSERT_NE (normal, nullptr);
    EXPECT_EQ (document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal), normal);
    EXPECT_TRUE (normal->isVisible());
    EXPECT_EQ (normal->getName(), "MIDI Logger");
    EXPECT_NE (normal->getContentComponent(), nullptr);
    EXPECT_EQ (normal->getContentComponent(), node->getProcessor()->getActiveEditor());
    EXPECT_EQ (normal->getDesktopScaleFactor(), 1.0f);

    auto* generic = document->getOrCreateWindowFor (node.get(), PluginWindow::Type::generic);
    ASSERT_NE (generic, nullptr);
    EXPECT_NE (generic, normal);
    EXPECT_EQ (generic->getContentComponent(), nullptr);
    // Each open window marks itself in the node's properties as `uiopen_` plus its type name, so
    // two types give two flags.
    EXPECT_EQ (document->pluginWindows.size(), 2);
    EXPECT_TRUE ((bool) node->properties["uiopen_Normal"]);
    EXPECT_TRUE ((bool) node->properties["uiopen_Generic"]);
}

TEST_F (EditorWindows, AWindowReopensWhereItWasClosed)
{
    auto* window = document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal);
    ASSERT_NE (window, nullptr);
    // Moving the window writes `uiLastX_Normal` and `uiLastY_Normal` at once, before any close.
    window->setTopLeftPosition (100, 200);
    EXPECT_EQ ((int) node->properties["uiLastX_Normal"], 100);
    EXPECT_EQ ((int) node->properties["uiLastY_Normal"], 200);

    // Closing removes the window from `pluginWindows` and clears its open flag but keeps the
    // stored position, so the new window below opens at (100, 200).
    window->closeButtonPressed();
    EXPECT_EQ (document->pluginWindows.size(), 0);
    EXPECT_FALSE ((bool) node->properties["uiopen_Normal"]);

    window = document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (100, 200));
}

TEST_F (EditorWindows, TheSizeIsKeptFromTheLastCloseAndIsTheEditorsOwnBefore)
{
    auto* window = document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal);
    ASSERT_NE (window, nullptr);
    // Before the first close no `uiWidth_Normal` is stored, and the content takes the editor's own
    // width.
    const auto editorSize = node->getProcessor()->getActiveEditor()->getBounds().getBottomRight();
    EXPECT_EQ (window->getContentComponent()->getWidth(), editorSize.x);
    EXPECT_FALSE (node->properties.contains ("uiWidth_Normal"));

    window->setSize (window->getWidth() + 40, window->getHeight() + 30);
    // The stored size is the window's outer width and height: bottom-right minus top-left, e.g. a
    // window at (100, 200) reaching (540, 530) is stored as 440 by 330.
    const auto resized = window->getBounds().getBottomRight() - window->getPosition();
    window->closeButtonPressed();
    EXPECT_EQ ((int) node->properties["uiWidth_Normal"], resized.x);
    EXPECT_EQ ((int) node->properties["uiHeight_Normal"], resized.y);

    window = document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), resized.x);
    EXPECT_EQ (window->getHeight(), resized.y);
}

TEST_F (EditorWindows, WithoutStoredPositionTheWindowLandsSomewhereInTheFirst500Pixels)
{
    auto* window = document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal);
    ASSERT_NE (window, nullptr);
    // Only the range 0 to 499 on each axis is promised when no position is stored.
    EXPECT_GE (window->getX(), 0);
    EXPECT_LT (window->getX(), 500);
    EXPECT_GE (window->getY(), 0);
    EXPECT_LT (window->getY(), 500);
}

TEST_F (EditorWindows, TheGraphsOwnInputAndOutputGetNoWindow)
{
    // The graph's own output and input nodes get no window and leave nothing in `pluginWindows`.
    EXPECT_EQ (document->getOrCreateWindowFor (nodeFor (outputId()), PluginWindow::Type::normal), nullptr);
    EXPECT_EQ (document->getOrCreateWindowFor (nodeFor (inputId()), PluginWindow::Type::normal), nullptr);
    EXPECT_EQ (document->pluginWindows.size(), 0);
}

TEST_F (EditorWindows, ClosingTheUsersWindowsKeepsTheStripsOwnAndRemovalClosesWindows)
{
    ASSERT_NE (document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal), nullptr);
    // This closes the window as a user close does: the list empties and the open flag is cleared.
    document->closeAnyOpenPluginWindows (false);
    EXPECT_EQ (document->pluginWindows.size(), 0);
    EXPECT_FALSE ((bool) node->properties["uiopen_Normal"]);

    ASSERT_NE (document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal), nullptr);
    // Windows of a removed node close later, on the message loop, so the loop runs until the list
    // is empty.
    graph().removeNode (node->nodeID);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->pluginWindows.isEmpty(); }));
    // Still recorded as open: it went with its node, not by the user's hand.
    EXPECT_TRUE ((bool) node->properties["uiopen_Normal"]);
}

TEST_F (EditorWindows, RequestsWhileTheMixerIsHiddenWaitQuietlyAndOpenOnceItShows)
{
    auto& mixer = *mainWindow().graphHolder;
    // The mixer is set as the document component while the main window is hidden, so requests
    // return null and are queued; the two identical requests count as one pending request.
    document->documentComponent = &mixer;
    ASSERT_FALSE (mixer.isShowing());

    EXPECT_EQ (document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal), nullptr);
    EXPECT_EQ (document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal), nullptr);
    EXPECT_EQ (document->getNumPendingWindowRequests(), 1);

    // While hidden the request looks again only on its slow timer, never on every turn of the loop.
    const auto checksBefore = document->getNumWindowRequestChecks();
    const auto start = juce::Time::getMillisecondCounter();
    pravel::test::runMessageLoopFor (250);
    const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
    // The bound uses the measured time, not 250 ms, since the loop can overrun: about one check
    // per 100 ms plus one, e.g. 3 checks for 250 ms.
    EXPECT_LE (document->getNumWindowRequestChecks() - checksBefore, elapsed / 100 + 1);
    EXPECT_EQ (document->pluginWindows.size(), 0);
    EXPECT_EQ (document->getNumPendingWindowRequests(), 1);

    // Once the main window shows, the queued request opens the window for this node and leaves the
    // queue.
    mainWindow().setVisible (true);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->pluginWindows.size() == 1; }));
    EXPECT_EQ (document->pluginWindows[0]->node, node);
    EXPECT_EQ (document->getNumPendingWindowRequests(), 0);
    // Hidden again with no document component, so later tests start from the same state.
    mainWindow().setVisible (false);
    document->documentComponent = nullptr;
}

TEST_F (EditorWindows, ARequestForANodeThatLeftTheGraphGivesUp)
{
    auto& mixer = *mainWindow().graphHolder;
    document->documentComponent = &mixer;
    EXPECT_EQ (document->getOrCreateWindowFor (node.get(), PluginWindow::Type::normal), nullptr);

    // Removing the node drops its queued request. Showing the mixer afterwards and waiting 250 ms
    // checks that no window appears.
    graph().removeNode (node->nodeID);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->getNumPendingWindowRequests() == 0; }));

    mainWindow().setVisible (true);
    pravel::test::runMessageLoopFor (250);
    EXPECT_EQ (document->pluginWindows.size(), 0);
    mainWindow().setVisible (false);
    document->documentComponent = nullptr;
}
