/*
 * Shows a popup menu that can turn into a type-to-search list. The object owns itself and shows
 * the menu asynchronously. A timer attaches it as key listener to the modal component the menu
 * opens. A printable key or Tab then builds a QuickSearchComponent, which closes the menu,
 * flattens its items with readPopupMenuItems and reranks them with rankItems after each edit. The
 * object is deleted either in the menu's result callback or in finish. menuGeneration and the
 * quickSearch pointer keep a stale menu callback from reporting or deleting it. Tab in the search
 * window goes back to the menu.
 */
#include "engine/PopupMenuQuickSearch.h"

#include <algorithm>
#include <unordered_map>

namespace
{
// showMenuAsync does not hand back the menu's window, so the timer polls for the current modal
// component at this interval.
constexpr int menuKeyListenerIntervalMs = 20;
// This is how often the search window takes the keyboard focus back if it lost it.
constexpr int searchFocusIntervalMs = 100;
// A click outside the search window in the first 200 ms after it opens does not close it. A later
// click ends the search with 0.
constexpr juce::int64 outsideClickGraceMs = 200;

// The exact match is checked first, then the upper-case forms, so 'a' matches 'A'.
bool charactersMatch (juce::juce_wchar a, juce::juce_wchar b)
{
    return a == b || juce::CharacterFunctions::toUpperCase (a) == juce::CharacterFunctions::toUpperCase (b);
}

// Walks the menu depth first and adds one MenuTree child per sub-menu. It appends, in menu order,
// each item with a positive ID and a non-empty search text. Each item points at its
// PopupMenu::Item and its tree, so the items stay usable only as long as that menu object and tree
// do.
void collectItems (PopupMenuQuickSearch::MenuTree& tree, const juce::PopupMenu& menu,
                   const PopupMenuQuickSearchOptions& options, std::vector<PopupMenuQuickSearch::QuickSearchItem>& items)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();

        // A sub-menu adds no entry of its own. Its name becomes a level that resolveEqualTexts may
        // prefix to the items inside it.
        if (item.subMenu != nullptr)
        {
            tree.children.push_back ({});
            auto& child = tree.children.back();
            child.name = item.text;
            child.parent = &tree;
            collectItems (child, *item.subMenu, options, items);
            continue;
        }

        // Items with an ID of 0 or below cannot be chosen, so they are left out.
        if (item.itemID <= 0)
            continue;

        // searchTextsById lets an item be matched and listed under text other than its menu text.
        // For example, ID 7 mapped to "Reverb (stereo)" is searched and shown as that.
        const auto replacement = options.searchTextsById.find (item.itemID);
        const auto text = replacement != options.searchTextsById.end() ? replacement->second : item.text;

        if (text.isNotEmpty())
            items.push_back ({ item.itemID, text, &item, &tree });
    }
}

// Items with equal texts: keep the first, or prefix each with its sub-menu names, one level per
// pass, as long as texts still collide and a colliding item has a level left to show.
void resolveEqualTexts (std::vector<PopupMenuQuickSearch::QuickSearchItem>& items, bool dropDuplicates)
{
    if (dropDuplicates)
    {
        // Equality is judged by the texts' 64-bit hashes. The first item in menu order is kept.
        std::vector<juce::int64> seen;
        std::vector<PopupMenuQuickSearch::QuickSearchItem> kept;

        for (auto& item : items)
        {
            const auto hash = item.text.hashCode64();
            if (std::find (seen.begin(), seen.end(), hash) == seen.end())
            {
                seen.push_back (hash);
                kept.push_back (item);
            }
        }

        items = std::move (kept);
        return;
    }

    // currentTree[i] is the next sub-menu level that can still be prefixed to item i. It starts at
    // the item's own sub-menu and climbs through parent links each time a name is used.
    std::vector<PopupMenuQuickSearch::MenuTree*> currentTree;
    for (auto& item : items)
        currentTree.push_back (item.tree);

    for (;;)
    {
        std::unordered_map<juce::int64, std::vector<size_t>> groups;
        std::vector<juce::int64> order;

        // Groups are kept in the order their text first appears, so prefixes are applied in menu
        // order.
        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto hash = items[i].text.hashCode64();
            auto& group = groups[hash];
            if (group.empty())
                order.push_back (hash);
            group.push_back (i);
        }

        bool anyLevelLeft = false;
        // The loop stops when no item after the first of its group has a level left.
        for (const auto hash : order)
        {
            const auto& group = groups[hash];
            for (size_t m = 1; m < group.size(); ++m)
                anyLevelLeft = anyLevelLeft || currentTree[group[m]] != nullptr;
        }

        if (! anyLevelLeft)
            return;

        bool changedText = false;
        for (const auto hash : order)
        {
            const auto& group = groups[hash];
            if (group.size() < 2)
                continue;

            for (const auto index : group)
            {
                auto* tree = currentTree[index];
                // An unnamed level is neither prefixed nor climbed past, so changedText ends the
                // loop when only such levels remain. For example, two "Gain" items in "EQ" and
                // "Dynamics" become "EQ / Gain" and "Dynamics / Gain" after one pass, and the next
                // pass finds no collision.
                if (tree == nullptr || tree->name.isEmpty())
                    continue;

                items[index].text = tree->name + " / " + items[index].text;
                currentTree[index] = tree->parent;
                changedText = true;
            }
        }

        if (! changedText)
            return;
    }
}
} // namespace

//==============================================================================
std::vector<PopupMenuQuickSearch::QuickSearchItem> PopupMenuQuickSearch::readPopupMenuItems (
    MenuTree& rootTree, const juce::PopupMenu& menu, const PopupMenuQuickSearchOptions& options)
{
    std::vector<QuickSearchItem> items;
    collectItems (rootTree, menu, options, items);
    resolveEqualTexts (items, options.dropDuplicateTexts);
    return items;
}

// The query is consumed greedily. At each step the code takes the longest run of query characters,
// from the current query position, anywhere in the still unused text; on ties the earliest
// position wins. A run of n > 1 earns n*n + 1 and a single character earns 1. A single non-space
// character, or a run left of the previous one, costs 100. For example, "rev" in "Reverb" scores
// 10. "rv" scores 1 - 100 for 'R' at 0, then 1 - 100 for 'v' at 2, so -198 in total.
int PopupMenuQuickSearch::scoreText (const juce::String& query, const juce::String& text)
{
    if (query.isEmpty())
        return 0;

    using Text = std::basic_string<juce::juce_wchar>;
    // The UTF-32 copies give one element per character, so positions and lengths count characters.
    const Text q (query.toUTF32().getAddress());
    Text t (text.toUTF32().getAddress());

    int score = 0;
    size_t k = 0;
    long previousPosition = -1;

    while (k < q.size())
    {
        size_t bestLength = 0, bestPosition = 0;

        for (size_t p = 0; p < t.size(); ++p)
        {
            size_t n = 0;
            while (k + n < q.size() && p + n < t.size()
                   && charactersMatch ((juce::juce_wchar) q[k + n], (juce::juce_wchar) t[p + n]))
                ++n;

            if (n > bestLength)
            {
                bestLength = n;
                bestPosition = p;
            }
        }

        if (bestLength == 0)
            return noMatchScore;

        const auto n = (int) bestLength;
        score += n == 1 ? 1 : n * n + 1;

        const bool lonelyLetter = n == 1 && ! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) t[bestPosition]);
        // A run that starts left of the previous one means the query's parts appear in a different
        // order in the text.
        if (lonelyLetter || (long) bestPosition < previousPosition)
            score -= 100;

        // The used part cannot match again.
        t.replace (bestPosition, bestLength, 1, (juce::juce_wchar) '\t');
        previousPosition = (long) bestPosition;
        k += bestLength;
    }

    return score;
}

// Returns indices into items, best score first. stable_sort keeps menu order among equal scores.
std::vector<int> PopupMenuQuickSearch::rankItems (const std::vector<QuickSearchItem>& items, const juce::String& query)
{
    std::vector<int> scores;
    std::vector<int> ranked;

    for (size_t i = 0; i < items.size(); ++i)
    {
        auto score = scoreText (query, items[i].text);
        // A disabled item loses 10000, which pushes it below the enabled matches of ordinary
        // queries.
        if (items[i].item != nullptr && ! items[i].item->isEnabled)
            score -= 10000;

        scores.push_back (score);
        ranked.push_back ((int) i);
    }

    std::stable_sort (ranked.begin(), ranked.end(), [&scores] (int a, int b) { return scores[(size_t) a] > scores[(size_t) b]; });

    if (! ranked.empty())
    {
        const auto best = scores[(size_t) ranked.front()];
        // When the best score is positive, only positive scores stay. Otherwise every score above
        // noMatchScore stays, so an empty query (scoring 0) lists every enabled item in menu
        // order.
        const auto limit = best > 0 ? 0 : noMatchScore;
        ranked.erase (std::remove_if (ranked.begin(), ranked.end(),
                                      [&scores, limit] (int i) { return scores[(size_t) i] <= limit; }),
                      ranked.end());
    }

    return ranked;
}

//==============================================================================
PopupMenuQuickSearch::PopupMenuQuickSearch (const juce::PopupMenu& m, const juce::PopupMenu::Options& o,
                                            std::function<void (int)> cb, const PopupMenuQuickSearchOptions& qso)
    : menu (m),
      options (o),
      quickSearchOptions (qso),
      target (o.getTargetComponent()),
      callback (std::move (cb))
{
    // The listener lets componentBeingDeleted end an open search when the target goes. The
    // callback runs only while target is non-null.
    if (target != nullptr)
        target->addComponentListener (this);

    if (quickSearchOptions.openInSearchMode)
        showQuickSearch();
    else
        showPopupMenu();
}

PopupMenuQuickSearch::~PopupMenuQuickSearch()
{
    // Clearing the weak references first makes a menu result that arrives later find nothing and
    // return.
    masterReference.clear();
    stopTimer();

    if (target != nullptr)
        target->removeComponentListener (this);

    for (auto& component : listenedComponents)
        if (component != nullptr)
            component->removeKeyListener (this);

    quickSearch.reset();
}

// Reports result (0 for cancel), deletes the search window and then this object. After the call,
// the caller must not use the owner or the window.
void PopupMenuQuickSearch::finish (int result)
{
    // The window may be the caller; it returns straight away.
    quickSearch.reset();

    if (target != nullptr && callback)
        callback (result);

    // Both ending paths, this one and the menu callback, delete the object, so it must be created
    // with new.
    delete this;
}

void PopupMenuQuickSearch::showPopupMenu()
{
    // Tab in the search window also comes here. Resetting quickSearch deletes that window, and the
    // next search starts from empty text.
    quickSearch.reset();
    searchText.clear();

    // Each showing gets a new number. For example, say the menu is shown (1), Tab opens the search
    // and Tab reopens the menu (2). The first menu's callback, arriving late, then sees generation
    // 2 and does nothing.
    const auto generation = ++menuGeneration;
    juce::WeakReference<PopupMenuQuickSearch> weakThis (this);

    menu.showMenuAsync (options, [weakThis, generation] (int result)
    {
        auto* self = weakThis.get();
        if (self == nullptr || generation != self->menuGeneration || self->quickSearch != nullptr)
            return; // replaced by the search window, which reports on its own

        if (self->target != nullptr && self->callback)
            self->callback (result);

        delete self;
    });

    startTimer (menuKeyListenerIntervalMs);
}

void PopupMenuQuickSearch::showQuickSearch()
{
    // Without a target there is nowhere to place the window.
    if (quickSearch != nullptr || target == nullptr)
        return;

    // The window shows itself, replaces any earlier one and closes the open menu.
    new QuickSearchComponent (*this);
}

void PopupMenuQuickSearch::timerCallback()
{
    if (quickSearch != nullptr)
        return;

    // While the menu shows, the modal component is its window. Each new one gets this key listener
    // once. listenedComponents keeps them so the destructor can remove the listener, and entries
    // already deleted are dropped first.
    auto* modal = juce::Component::getCurrentlyModalComponent();
    if (modal == nullptr)
        return;

    listenedComponents.removeIf ([] (const auto& c) { return c == nullptr; });

    for (const auto& c : listenedComponents)
        if (c.getComponent() == modal)
            return;

    listenedComponents.add (modal);
    modal->addKeyListener (this);
}

bool PopupMenuQuickSearch::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto c = key.getTextCharacter();
    const bool isTab = c == '\t' || (key.getKeyCode() == juce::KeyPress::tabKey && c == 0);

    // Space and control keys go on to the menu. Tab opens the search without adding a character.
    if (c <= 32 && ! isTab)
        return false;

    if (! isTab)
        searchText << juce::String::charToString (c);

    // The weak reference guards the member read in case this object was deleted during
    // showQuickSearch. True is returned only when the window opened, taking the key from the menu.
    juce::WeakReference<PopupMenuQuickSearch> weakThis (this);
    showQuickSearch();
    return weakThis != nullptr && quickSearch != nullptr;
}

void PopupMenuQuickSearch::componentBeingDeleted (juce::Component&)
{
    // Only an open search window is ended here. While the menu shows, its own callback skips
    // reporting once target is gone.
    if (quickSearch != nullptr)
        finish (0);
}

//==============================================================================
PopupMenuQuickSearch::QuickSearchComponent::QuickSearchComponent (PopupMenuQuickSearch& o)
    : owner (o)
{
    setOpaque (true);
    // The editor holds the focus, not the window or its rows, and the focus timer restores it.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setAlwaysOnTop (true);
    openedAtMs = juce::Time::currentTimeMillis();

    items = readPopupMenuItems (rootTree, owner.menu, owner.quickSearchOptions);

    auto& lf = getLookAndFeel();
    const auto targetArea = getTargetArea();

    juce::String longest;
    for (const auto& item : items)
        if (item.text.length() > longest.length())
            longest = item.text;

    lf.getIdealPopupMenuItemSize (longest, false, owner.options.getStandardItemHeight(), itemWidth, rowHeight);
    // The row height is at least 1 because updateContent divides by it.
    rowHeight = juce::jmax (rowHeight, 1);

    // A narrow target wider than the items sets the width. For example, a 200-pixel target with
    // 150-pixel items gives a 200-pixel window; targets of 300 pixels or more keep the item width.
    if (targetArea.getWidth() <= 299 && targetArea.getWidth() > itemWidth)
        itemWidth = targetArea.getWidth();

    setBounds (targetArea.getX(), targetArea.getY(), itemWidth, rowHeight);

    auto font = lf.getPopupMenuFont();
    // The font is capped so a line at 1.3 spacing fits the row less 2 pixels. For example,
    // 24-pixel rows allow 22 / 1.3, about 16.9.
    const auto maxFontHeight = (float) (rowHeight - 2) / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    textColour = lf.findColour (juce::PopupMenu::textColourId);

    searchLabel.setText (TRANS ("Search:"), juce::dontSendNotification);
    searchLabel.setColour (juce::Label::textColourId, textColour.withAlpha ((juce::uint8) 0x80));
    searchLabel.setFont (font);
    searchLabel.setJustificationType (juce::Justification::centredLeft);
    searchLabel.setInterceptsMouseClicks (false, false);
    // The label is its text width plus its borders wide, and the editor takes the rest of the row.
    const auto labelWidth = searchLabel.getBorderSize().getLeftAndRight()
                          + (int) std::ceil (font.getStringWidthFloat (searchLabel.getText()));
    searchLabel.setBounds (0, 0, labelWidth, rowHeight);
    addAndMakeVisible (searchLabel);

    searchEditor.setMultiLine (false);
    searchEditor.setFont (font);
    searchEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchEditor.setColour (juce::TextEditor::textColourId, textColour);
    searchEditor.setColour (juce::CaretComponent::caretColourId, textColour);
    searchEditor.setBounds (labelWidth, 0, juce::jmax (0, itemWidth - labelWidth), rowHeight);
    searchEditor.setText (owner.searchText, false);
    searchEditor.addListener (this);
    searchEditor.addKeyListener (this);
    addAndMakeVisible (searchEditor);

    startTimer (searchFocusIntervalMs);
    updateContent();

    // The order matters. quickSearch is set before the menu is dismissed, so the menu's callback
    // finds a search window and returns without reporting or deleting the owner.
    owner.quickSearch.reset (this);
    juce::PopupMenu::dismissAllActiveMenus();

    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setAlwaysOnTop (true);
    setVisible (true);
    // Modal, so a click outside arrives as inputAttemptWhenModal.
    enterModalState (true, nullptr, false);
    searchEditor.grabKeyboardFocus();
}

PopupMenuQuickSearch::QuickSearchComponent::~QuickSearchComponent()
{
    stopTimer();
    searchEditor.removeKeyListener (this);
    searchEditor.removeListener (this);
    itemComponents.clear();
}

juce::Rectangle<int> PopupMenuQuickSearch::QuickSearchComponent::getTargetArea() const
{
    // Uses the options' screen area if set, else the target's screen bounds.
    auto area = owner.options.getTargetScreenArea();
    if (area.isEmpty() && owner.target != nullptr)
        area = owner.target->getScreenBounds();
    return area;
}

int PopupMenuQuickSearch::QuickSearchComponent::searchRowY() const
{
    // The search row sits at the edge nearest the target: the top when the list opens downward,
    // the bottom when it opens upward.
    return direction > 0 ? 0 : getHeight() - rowHeight;
}

void PopupMenuQuickSearch::QuickSearchComponent::updateMatches()
{
    auto ranked = rankItems (items, searchEditor.getText());

    // The place is reset only when the ranked list changes, so an edit that leaves the same
    // matches keeps the selection.
    if (ranked != matches)
    {
        scrollOffset = 0;
        selectedIndex = 0;
    }

    matches = std::move (ranked);
}

void PopupMenuQuickSearch::QuickSearchComponent::updateContent()
{
    updateMatches();

    const int r = rowHeight;
    // Half a row of padding plus the search row.
    const int searchRows = r / 2 + r;
    const int shownMatches = juce::jmin (owner.quickSearchOptions.maxShownMatches, (int) matches.size());
    // At least two rows are wanted, so with no matches there is room for "(no match)". For
    // example, r = 20 with 5 matches gives 10 + 20 * 6 = 130 pixels.
    const int wanted = r / 2 + r * juce::jmax (2, shownMatches + 1);

    const auto targetArea = getTargetArea();
    // The primary display's user area is used when the target's centre is on no display.
    auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                        ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                        : targetArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (targetArea.getCentre()))
        userArea = display->userArea;

    const int spaceBelow = userArea.getBottom() - targetArea.getBottom();
    const int spaceAbove = targetArea.getY() - userArea.getY();
    // The list opens below unless the space there is under 80% of the space above. For example,
    // 300 below and 400 above gives 300 < 320, so it opens upward.
    direction = (double) spaceBelow >= 0.8 * (double) spaceAbove ? 1 : -1;

    const int available = direction > 0 ? spaceBelow : spaceAbove;
    // The row count is what fits in the chosen space, at least 1, but never more than
    // shownMatches, so 0 with no matches.
    numShownRows = juce::jlimit (0, shownMatches, juce::jmax (1, (juce::jmin (available, wanted) - searchRows) / r));

    const int fullHeight = searchRows + r * juce::jmax (1, numShownRows);
    // The height is clamped to the available space but never below one row, so the search row
    // shows even at the screen edge.
    const int height = juce::jmax (r, juce::jmin (juce::jmax (available, 0), fullHeight));

    if (direction > 0)
        setBounds (targetArea.getX(), targetArea.getBottom(), itemWidth, height);
    else
        setBounds (targetArea.getX(), targetArea.getY() - height, itemWidth, height);

    searchLabel.setTopLeftPosition (0, searchRowY());
    searchEditor.setTopLeftPosition (searchLabel.getRight(), searchRowY());

    layoutRows();
    repaint();
}

void PopupMenuQuickSearch::QuickSearchComponent::layoutRows()
{
    const int r = rowHeight;

    // Row components are reused. Only the count changes here, and row i shows match scrollOffset +
    // i.
    while (itemComponents.size() > numShownRows)
        itemComponents.removeLast();

    while (itemComponents.size() < numShownRows)
        addAndMakeVisible (itemComponents.add (new MenuItemComponent (owner)));

    for (int i = 0; i < numShownRows; ++i)
    {
        auto* row = itemComponents.getUnchecked (i);
        const auto matchIndex = scrollOffset + i;
        // Row 0 is next to the search row in either direction. For example, r = 20: downward, row
        // 0 is at y = 30; upward at height 130, it is at 130 - 30 - 20 = 80.
        const int y = direction > 0 ? r / 2 + r + i * r : getHeight() - (r / 2 + r) - (i + 1) * r;
        row->setBounds (0, y, itemWidth, r);

        if (juce::isPositiveAndBelow (matchIndex, (int) matches.size()))
        {
            row->setVisible (true);
            row->show (items[(size_t) matches[(size_t) matchIndex]], matchIndex == selectedIndex);
        }
        else
        {
            row->setVisible (false);
        }
    }
}

void PopupMenuQuickSearch::QuickSearchComponent::paint (juce::Graphics& g)
{
    const int r = rowHeight;
    getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight());

    // The divider lies r/4 past the search row. It is drawn only when the window is wider than
    // about one row.
    const float lineY = direction > 0 ? (float) (r + r / 4) : (float) (getHeight() - (r + r / 4));
    if (getWidth() - r / 2 > r / 2)
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0x66));
        g.fillRect (juce::Rectangle<float> ((float) (r / 2), lineY, (float) (getWidth() - r), 1.0f));
    }

    if (matches.empty())
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0x80));
        g.setFont (searchLabel.getFont());
        // "(no match)" uses the row away from the search row, the one room was kept for.
        const int y = direction > 0 ? getHeight() - r : 0;
        g.drawText (TRANS ("(no match)"), juce::Rectangle<int> (0, y, getWidth(), r), juce::Justification::centred);
    }
}

void PopupMenuQuickSearch::QuickSearchComponent::inputAttemptWhenModal()
{
    if (juce::Time::currentTimeMillis() - openedAtMs > outsideClickGraceMs)
        owner.finish (0);
}

void PopupMenuQuickSearch::QuickSearchComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Nothing happens when there is no match or the highlighted item is disabled.
    if (! juce::isPositiveAndBelow (selectedIndex, (int) matches.size()))
        return;

    const auto& item = items[(size_t) matches[(size_t) selectedIndex]];
    if (item.item != nullptr && ! item.item->isEnabled)
        return;

    owner.finish (item.itemID);
}

void PopupMenuQuickSearch::QuickSearchComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    owner.finish (0);
}

void PopupMenuQuickSearch::QuickSearchComponent::textEditorTextChanged (juce::TextEditor&)
{
    updateContent();
}

bool PopupMenuQuickSearch::QuickSearchComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto modifiers = key.getModifiers();
    // With any modifier the key goes on to the editor.
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::tabKey)
    {
        owner.showPopupMenu(); // deletes this window
        return false;
    }

    // Arrows follow the screen. Moving towards the search row jumps back to the first match;
    // moving away selects the next one.
    const auto towardsSearchRow = direction > 0 ? juce::KeyPress::upKey : juce::KeyPress::downKey;
    const auto awayFromSearchRow = direction > 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey;

    if (code == towardsSearchRow)
    {
        selectedIndex = 0;
        scrollOffset = 0;
        layoutRows();
        return true;
    }

    if (code == awayFromSearchRow)
    {
        if (selectedIndex + 1 < (int) matches.size())
        {
            const auto previous = selectedIndex;
            ++selectedIndex;

            // When the selection leaves the shown rows, the list scrolls so the selection sits on
            // the last row. For example, with 5 rows, going from 4 to 5 gives scrollOffset = 4 - 5
            // + 2 = 1, showing matches 1 to 5.
            if (selectedIndex >= scrollOffset + numShownRows)
                scrollOffset = juce::jmax (0, previous - numShownRows + 2);

            // Disabled items rank last: past the usable ones, start over at the top.
            const auto* item = items[(size_t) matches[(size_t) selectedIndex]].item;
            if (item != nullptr && ! item->isEnabled)
            {
                selectedIndex = 0;
                scrollOffset = 0;
            }
        }

        layoutRows();
        return true;
    }

    return false;
}

void PopupMenuQuickSearch::QuickSearchComponent::timerCallback()
{
    // Only while the window shows, so a hidden window does not take the focus.
    if (isShowing() && ! searchEditor.hasKeyboardFocus (false))
        searchEditor.grabKeyboardFocus();
}

//==============================================================================
PopupMenuQuickSearch::QuickSearchComponent::MenuItemComponent::MenuItemComponent (PopupMenuQuickSearch& o)
    : owner (o)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void PopupMenuQuickSearch::QuickSearchComponent::MenuItemComponent::show (const QuickSearchItem& shown, bool isHighlighted)
{
    // The row repaints only when something painted changed; tree is copied but plays no part in
    // the comparison.
    if (itemID == shown.itemID && item == shown.item && text == shown.text && highlighted == isHighlighted)
        return;

    itemID = shown.itemID;
    item = shown.item;
    text = shown.text;
    tree = shown.tree;
    highlighted = isHighlighted;
    repaint();
}

void PopupMenuQuickSearch::QuickSearchComponent::MenuItemComponent::mouseEnter (const juce::MouseEvent&)
{
    highlighted = true;
    repaint();
}

void PopupMenuQuickSearch::QuickSearchComponent::MenuItemComponent::mouseExit (const juce::MouseEvent&)
{
    highlighted = false;
    repaint();
}

void PopupMenuQuickSearch::QuickSearchComponent::MenuItemComponent::mouseUp (const juce::MouseEvent& e)
{
    // A drag, a disabled item or a row with no item ignores the click.
    if (e.mouseWasDraggedSinceMouseDown() || item == nullptr || ! item->isEnabled)
        return;

    owner.finish (itemID);
}

void PopupMenuQuickSearch::QuickSearchComponent::MenuItemComponent::paint (juce::Graphics& g)
{
    if (item == nullptr)
        return;

    // A default-constructed colour means none was set, so the look and feel uses its own.
    const auto colour = item->colour;
    getLookAndFeel().drawPopupMenuItem (g, getLocalBounds(), false, item->isEnabled, highlighted, item->isTicked, false,
                                        text, item->shortcutKeyDescription, item->image.get(),
                                        colour != juce::Colour() ? &colour : nullptr);
}
