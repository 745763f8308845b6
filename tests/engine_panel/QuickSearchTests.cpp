// The plug-in menu's quick search: scoring, ranking, duplicate texts and the search window.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/PopupMenuQuickSearch.h"

#include <optional>

namespace
{
using QS = PopupMenuQuickSearch;

// A menu shaped like a plug-in menu: the system's plug-ins on top, makers in sub-menus.
juce::PopupMenu pluginLikeMenu()
{
    // The two "Reverb" items and the two "Meters / Loudness" paths share texts across sub-menus,
    // "Gate" is disabled, and the ticked, disabled "No Plug-in" item appears in none of the
    // expected lists below.
    juce::PopupMenu makerA, makerB, tools, meters, other, otherMeters;
    makerA.addItem (10, "Reverb");
    makerA.addItem (11, "Compressor");
    makerA.addItem (12, "Very Big Delay");
    makerB.addItem (20, "Reverb");
    makerB.addItem (21, "Gate", false);
    makerB.addItem (22, "EQ Eight");
    meters.addItem (30, "Loudness");
    tools.addSubMenu ("Meters", meters);
    otherMeters.addItem (40, "Loudness");
    other.addSubMenu ("Meters", otherMeters);

    juce::PopupMenu menu;
    menu.addItem (-1, "No Plug-in", false, true);
    menu.addSeparator();
    menu.addItem (1, "Voice Lumace");
    menu.addItem (2, "Voice Tressel");
    menu.addSectionHeader ("Known");
    menu.addSubMenu ("Maker A", makerA);
    menu.addSubMenu ("Maker B", makerB);
    menu.addSubMenu ("Tools", tools);
    menu.addSubMenu ("Other", other);
    return menu;
}

// Reads the menu into a flat item list under `root`, ranks it for the query, and maps the ranked
// indices back to each item's text, which carries a sub-menu prefix where the tests below expect
// one.
std::vector<juce::String> rankedTexts (const juce::PopupMenu& menu, const juce::String& query, bool dropDuplicates = false)
{
    QS::MenuTree root;
    PopupMenuQuickSearchOptions options;
    options.dropDuplicateTexts = dropDuplicates;
    const auto items = QS::readPopupMenuItems (root, menu, options);

    std::vector<juce::String> texts;
    for (const auto index : QS::rankItems (items, query))
        texts.push_back (items[(size_t) index].text);
    return texts;
}
} // namespace

TEST (QuickSearch, ScoresLongRunsInOrderAndPunishesLonelyLettersAndReversals)
{
    struct Case { const char* query; const char* text; int score; };
    // From these cases: runs of 1, 3 and 4 matched letters score 1, 10 and 17. A run of one letter
    // costs 100 more, unless it is a blank. Parts found in reverse order cost 100. An empty query
    // scores 0, and a query with any letter left unmatched gets `noMatchScore`.
    const Case cases[] = {
        { "", "Anything", 0 },
        { "verb", "Reverb", 17 },              // one run of four
        { "VERB", "reverb", 17 },              // case does not matter
        { "verb", "Very Big", 10 + 1 - 100 },  // a run of three, then a lonely letter
        { "r", "Reverb", 1 - 100 },
        { "a b", "a.b .", (1 - 100) + 1 + (1 - 100) }, // a lone blank costs nothing, a lone letter does
        { "bigvery", "Very Big", 10 + 17 - 100 }, // the parts found in reverse order
        { "xyz", "Reverb", QS::noMatchScore },
        { "verbs", "Reverb", QS::noMatchScore },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QS::scoreText (c.query, c.text), c.score) << c.query << " in " << c.text;
}

TEST (QuickSearch, QueriesListTheirBestItemsFirst)
{
    const auto menu = pluginLikeMenu();

    struct Case { const char* query; std::vector<juce::String> expected; };
    // Only texts that appear twice in the menu get a path prefix ("Compressor" has none), and the
    // prefix is searched too: "Tools / Meters / Loudness" matches "r" only through "Meters" and
    // "Tools". Equal scores keep menu order.
    const Case cases[] = {
        { "verb", { "Maker A / Reverb", "Maker B / Reverb" } },
        { "comp", { "Compressor" } },
        { "lum", { "Voice Lumace" } },
        { "eight", { "EQ Eight" } },
        { "vt", { "Voice Tressel" } },
        // Every item with an r (sub-menu prefixes included), all equal, in menu order.
        { "r", { "Voice Tressel", "Maker A / Reverb", "Compressor", "Very Big Delay", "Maker B / Reverb",
                 "Tools / Meters / Loudness", "Other / Meters / Loudness" } },
        { "loud", { "Tools / Meters / Loudness", "Other / Meters / Loudness" } },
        { "zzz", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rankedTexts (menu, c.query), c.expected) << "query " << c.query;
}

TEST (QuickSearch, EmptyQueryListsEverythingWithDisabledItemsLast)
{
    // With an empty query every enabled item comes in menu order, and the disabled "Gate" comes
    // after all of them.
    const std::vector<juce::String> expected { "Voice Lumace", "Voice Tressel", "Maker A / Reverb", "Compressor",
                                               "Very Big Delay", "Maker B / Reverb", "EQ Eight",
                                               "Tools / Meters / Loudness", "Other / Meters / Loudness", "Gate" };
    EXPECT_EQ (rankedTexts (pluginLikeMenu(), ""), expected);
}

TEST (QuickSearch, DuplicateTextsAreDroppedWhenAsked)
{
    // With `dropDuplicateTexts` only one item of each shared text is kept, and its text has no
    // prefix.
    EXPECT_EQ (rankedTexts (pluginLikeMenu(), "verb", true), std::vector<juce::String> { "Reverb" });
    EXPECT_EQ (rankedTexts (pluginLikeMenu(), "loud", true), std::vector<juce::String> { "Loudness" });

    // A top-level item is never prefixed; its twin in a sub-menu is.
    juce::PopupMenu sub, menu;
    sub.addItem (2, "Gate");
    menu.addItem (1, "Gate");
    menu.addSubMenu ("Maker", sub);
    EXPECT_EQ (rankedTexts (menu, "gate"), (std::vector<juce::String> { "Gate", "Maker / Gate" }));
}

TEST (QuickSearch, SearchTextsByIdReplaceItemTexts)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Voice Lumace");
    menu.addItem (2, "Voice Tressel");

    QS::MenuTree root;
    PopupMenuQuickSearchOptions options;
    // For item 2, "multi effects" is searched instead of its visible text, so "effects" finds only
    // that item.
    options.searchTextsById[2] = "multi effects";
    const auto items = QS::readPopupMenuItems (root, menu, options);
    const auto ranked = QS::rankItems (items, "effects");
    ASSERT_EQ (ranked.size(), 1u);
    EXPECT_EQ (items[(size_t) ranked[0]].itemID, 2);
}

//==============================================================================
namespace
{
// A 250 by 20 component is placed 40 pixels inside the primary display's user area as the target
// the menu and search window attach to, and `result` receives whatever the callback reports.
class SearchWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        target.setBounds (userArea.getX() + 40, userArea.getY() + 40, 250, 20);
        target.addToDesktop (0);
        target.setVisible (true);
    }

    void TearDown() override
    {
        // Closes menus and modal components left by a test, and gives the loop 20 ms to finish
        // closing before the next test.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
    }

    QS* open (bool searchMode, int maxShown = 60)
    {
        PopupMenuQuickSearchOptions options;
        options.openInSearchMode = searchMode;
        // `maxShownMatches` caps the rows on screen: with 3 the window shows three rows of its ten
        // matches.
        options.maxShownMatches = maxShown;
        return new QS (pluginLikeMenu(), juce::PopupMenu::Options().withTargetComponent (&target),
                       [this] (int r) { result = r; }, options);
    }

    void type (QS::QuickSearchComponent& window, const juce::String& text)
    {
        // With `true` the editor sends its change notice, which arrives on the next loop turn, so
        // the loop runs before `matches` is read.
        window.searchEditor.setText (text, true);
        pravel::test::runMessageLoopFor (10); // the editor reports text changes on the next turn
    }

    juce::Component target;
    std::optional<int> result;
};
} // namespace

TEST_F (SearchWindow, ReturnReportsTheBestMatchOnce)
{
    auto* search = open (true);
    auto* window = search->getQuickSearchComponent();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isShowing());

    type (*window, "comp");
    ASSERT_EQ (window->matches.size(), 1u);
    ASSERT_EQ (window->itemComponents.size(), 1);
    EXPECT_EQ (window->itemComponents[0]->text, "Compressor");
    EXPECT_TRUE (window->itemComponents[0]->highlighted);

    // Return reports the highlighted top match; "Compressor" has id 11 in the menu above.
    window->searchEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return result.has_value(); }));
    EXPECT_EQ (*result, 11);
}

TEST_F (SearchWindow, EscapeAndLateOutsideClicksReportNothingChosen)
{
    auto* search = open (true);
    // Escape reports 0, meaning nothing chosen.
    search->getQuickSearchComponent()->searchEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return result.has_value(); }));
    EXPECT_EQ (*result, 0);

    result.reset();
    search = open (true);
    auto* window = search->getQuickSearchComponent();
    // An outside click right after opening is ignored; moving `openedAtMs` back by 1000 ms makes
    // the next one late enough to close the window, and it reports 0 at once, without a loop turn.
    window->inputAttemptWhenModal(); // right after opening: ignored
    EXPECT_FALSE (result.has_value());
    window->openedAtMs -= 1000;
    window->inputAttemptWhenModal();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (*result, 0);
}

TEST_F (SearchWindow, ArrowsMoveTheSelectionAndNeverSettleOnADisabledItem)
{
    auto* search = open (true, 3);
    auto* window = search->getQuickSearchComponent();
    const auto down = juce::KeyPress (juce::KeyPress::downKey), up = juce::KeyPress (juce::KeyPress::upKey);
    ASSERT_EQ (window->direction, 1);

    // Empty query: ten items, three rows, "Gate" (disabled) last.
    ASSERT_EQ (window->matches.size(), 10u);
    EXPECT_EQ (window->numShownRows, 3);

    // Four steps down from index 0 select index 4 and scroll by 2, so rows show matches 2 to 4 and
    // the selection sits on the last row.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (window->keyPressed (down, &window->searchEditor));
    EXPECT_EQ (window->selectedIndex, 4);
    EXPECT_EQ (window->scrollOffset, 2); // the selection stays on the last row
    EXPECT_TRUE (window->itemComponents[2]->highlighted);

    EXPECT_TRUE (window->keyPressed (up, &window->searchEditor));
    EXPECT_EQ (window->selectedIndex, 0);
    EXPECT_EQ (window->scrollOffset, 0);

    // Nine steps down from 0 would land on index 9, the disabled "Gate", which sends the selection
    // back to index 0.
    for (int i = 0; i < 9; ++i)
        window->keyPressed (down, &window->searchEditor);
    EXPECT_EQ (window->selectedIndex, 0); // reached "Gate", went back to the top

    // Keys with modifiers are the editor's.
    EXPECT_FALSE (window->keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0),
                                      &window->searchEditor));
    // Escape closes the window and the loop waits for its result, so the tear-down finds no open
    // search.
    search->getQuickSearchComponent()->searchEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pravel::test::runMessageLoopUntil ([this] { return result.has_value(); });
}

TEST_F (SearchWindow, NoMatchShowsTheSearchRowAndReturnDoesNothing)
{
    auto* search = open (true);
    auto* window = search->getQuickSearchComponent();
    type (*window, "zzz");
    EXPECT_TRUE (window->matches.empty());
    EXPECT_EQ (window->itemComponents.size(), 0);
    // With no match the height is half a row plus two rows, and Return reports nothing. `value_or
    // (-5)` makes a missing result fail as a value no callback gives.
    EXPECT_EQ (window->getHeight(), window->rowHeight / 2 + 2 * window->rowHeight);

    window->textEditorReturnKeyPressed (window->searchEditor);
    EXPECT_FALSE (result.has_value());
    window->textEditorEscapeKeyPressed (window->searchEditor);
    EXPECT_EQ (result.value_or (-5), 0);
}

TEST_F (SearchWindow, NarrowTargetsWidenTheWindowAndWideOnesDoNot)
{
    auto* search = open (true);
    auto* window = search->getQuickSearchComponent();
    // At 250 pixels the window takes the target's width and opens right under it with the search
    // row on top. At 320 it stays at its own `itemWidth`.
    EXPECT_EQ (window->getWidth(), 250);
    EXPECT_EQ (window->getScreenPosition().y, target.getScreenBounds().getBottom());
    EXPECT_EQ (window->searchEditor.getY(), 0);
    window->textEditorEscapeKeyPressed (window->searchEditor);

    target.setSize (320, 20);
    search = open (true);
    window = search->getQuickSearchComponent();
    EXPECT_LT (window->getWidth(), 320);
    EXPECT_EQ (window->getWidth(), window->itemWidth);
    window->textEditorEscapeKeyPressed (window->searchEditor);
}

TEST_F (SearchWindow, NearTheBottomItOpensUpwardsWithTheBestMatchNextToTheSearchRow)
{
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Only 30 pixels are left below the target, so the window opens upwards: it ends at the
    // target's top, the search row is at the bottom, and the best match's bottom sits one and a
    // half rows above the window's bottom, e.g. 36 pixels for 24-pixel rows.
    target.setTopLeftPosition (userArea.getX() + 40, userArea.getBottom() - 30);

    auto* search = open (true);
    auto* window = search->getQuickSearchComponent();
    type (*window, "verb");
    EXPECT_EQ (window->direction, -1);
    EXPECT_EQ (window->getScreenBounds().getBottom(), target.getScreenBounds().getY());
    EXPECT_EQ (window->searchEditor.getBottom(), window->getHeight());
    ASSERT_EQ (window->itemComponents.size(), 2);
    EXPECT_EQ (window->itemComponents[0]->getBottom(), window->getHeight() - (window->rowHeight / 2 + window->rowHeight));
    EXPECT_EQ (window->itemComponents[0]->text, "Maker A / Reverb");
    EXPECT_LT (window->itemComponents[1]->getY(), window->itemComponents[0]->getY());

    // Towards the search row is down here.
    EXPECT_TRUE (window->keyPressed (juce::KeyPress (juce::KeyPress::upKey), &window->searchEditor));
    EXPECT_EQ (window->selectedIndex, 1);
    window->textEditorEscapeKeyPressed (window->searchEditor);
}

TEST_F (SearchWindow, TypingIntoTheOpenMenuSwitchesToSearchAndTabSwitchesBack)
{
    // A framework menu stays open only while the application has the focus; on a display shared
    // with other test programs the focus can move away, so try a few times.
    QS* search = nullptr;
    // Each attempt focuses the target, waits up to 500 ms for the process to come to the front,
    // opens the menu, then sends 'r' through the menu window's peer for up to 2000 ms until the
    // search window replaces it. An attempt whose menu already reported a result is dismissed and
    // retried.
    for (int attempt = 0; attempt < 10 && search == nullptr; ++attempt)
    {
        result.reset();
        target.setWantsKeyboardFocus (true);
        target.grabKeyboardFocus();
        pravel::test::runMessageLoopUntil ([] { return juce::Process::isForegroundProcess(); }, 500);

        auto* candidate = open (false);
        pravel::test::runMessageLoopUntil ([this] { return juce::Component::getCurrentlyModalComponent() != nullptr || result.has_value(); });
        juce::Component::SafePointer<juce::Component> menuWindow (juce::Component::getCurrentlyModalComponent());

        // The key goes through the menu window's peer, as a real key press does; keys typed before
        // this object has joined the menu window as key listener are the menu's, which ignores letters.
        pravel::test::runMessageLoopUntil ([&]
        {
            if (result.has_value() || menuWindow == nullptr || menuWindow->getPeer() == nullptr)
                return true;
            menuWindow->getPeer()->handleKeyPress (juce::KeyPress ('r', 0, 'r'));
            return candidate->getQuickSearchComponent() != nullptr;
        }, 2000);

        if (! result.has_value() && candidate->getQuickSearchComponent() != nullptr)
        {
            search = candidate;
            break;
        }

        juce::PopupMenu::dismissAllActiveMenus();
        pravel::test::runMessageLoopUntil ([this] { return result.has_value(); });
    }
    if (search == nullptr)
        GTEST_SKIP() << "the display's focus kept moving to other programs";

    auto* window = search->getQuickSearchComponent();
    ASSERT_NE (window, nullptr);
    // The typed 'r' becomes the query and finds the same seven items as the ranking test.
    EXPECT_EQ (window->searchEditor.getText(), "r");
    EXPECT_EQ (window->matches.size(), 7u);
    pravel::test::runMessageLoopFor (30); // the replaced menu's own result arrives and is ignored
    EXPECT_FALSE (result.has_value());

    // Tab: back to the menu, with an empty query.
    EXPECT_FALSE (window->keyPressed (juce::KeyPress (juce::KeyPress::tabKey), &window->searchEditor));
    EXPECT_EQ (search->getQuickSearchComponent(), nullptr);
    EXPECT_TRUE (search->getSearchText().isEmpty());

    // Dismissing the menu then reports 0, since nothing was chosen.
    pravel::test::runMessageLoopUntil ([this] { return juce::PopupMenu::dismissAllActiveMenus() || result.has_value(); });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return result.has_value(); }));
    EXPECT_EQ (*result, 0);
}

TEST_F (SearchWindow, DeletingTheTargetWhileSearchingReportsNothingChosen)
{
    auto target2 = std::make_unique<juce::Component>();
    target2->setBounds (target.getBounds());
    target2->addToDesktop (0);
    target2->setVisible (true);

    PopupMenuQuickSearchOptions options;
    options.openInSearchMode = true;
    new QS (pluginLikeMenu(), juce::PopupMenu::Options().withTargetComponent (target2.get()),
            [this] (int r) { result = r; }, options);

    // Deleting the target while the search window is open reports 0 during the deletion itself,
    // with no loop turn.
    target2.reset();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (*result, 0);
}
