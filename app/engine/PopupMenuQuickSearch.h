#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

struct PopupMenuQuickSearchOptions
{
    // Start with the search window instead of the menu.
    bool openInSearchMode = false;
    // Among items with the same search text keep only the first; otherwise tell them apart by their sub-menu path.
    bool dropDuplicateTexts = false;
    // Most matches ever listed at once.
    int maxShownMatches = 60;
    // Search texts that replace an item's own text.
    std::map<int, juce::String> searchTextsById;
};

// Shows a popup menu in which the user can start typing: the menu then gives way, at the same place,
// to a search field with a ranked list of matching items; Tab switches back and forth. Choosing a match
// reports the same id as choosing the item in the menu.
//
// Create it with new: it reports exactly once (0 when nothing was chosen, and only while the target
// component still exists) and then deletes itself.
class PopupMenuQuickSearch : public juce::KeyListener,
                             public juce::Timer,
                             public juce::ComponentListener
{
public:
    PopupMenuQuickSearch (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                          std::function<void (int)> callback, const PopupMenuQuickSearchOptions& quickSearchOptions);
    ~PopupMenuQuickSearch() override;

    // Keys typed into the open menu: a printable character or Tab opens the search window.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void componentBeingDeleted (juce::Component&) override;
    // Attaches this object as key listener to the open menu window.
    void timerCallback() override;

    void showPopupMenu();
    void showQuickSearch();

    //==============================================================================
    struct MenuTree
    {
        juce::String name;
        MenuTree* parent = nullptr;
        std::list<MenuTree> children; // a list keeps the addresses that items point to
    };

    struct QuickSearchItem
    {
        int itemID = 0;
        juce::String text;
        const juce::PopupMenu::Item* item = nullptr;
        MenuTree* tree = nullptr;
    };

    static constexpr int noMatchScore = -1000000;

    // The menu's selectable items in menu order (sub-menus walked in place), with texts made
    // distinct as the options ask. The items point into the menu and the tree.
    static std::vector<QuickSearchItem> readPopupMenuItems (MenuTree& rootTree, const juce::PopupMenu& menu,
                                                            const PopupMenuQuickSearchOptions& options);

    // How well a query matches one text: long runs of the query's characters, in order, score best.
    static int scoreText (const juce::String& query, const juce::String& text);

    // Item indices by score, best first (menu order among equals), without the hopeless tail.
    static std::vector<int> rankItems (const std::vector<QuickSearchItem>& items, const juce::String& query);

    class QuickSearchComponent;

    QuickSearchComponent* getQuickSearchComponent() const noexcept { return quickSearch.get(); }
    const juce::String& getSearchText() const noexcept { return searchText; }

private:
    friend class QuickSearchComponent;

    // Reports the result (while the target exists) and deletes this object.
    void finish (int result);

    juce::PopupMenu menu;
    juce::PopupMenu::Options options;
    PopupMenuQuickSearchOptions quickSearchOptions;
    std::unique_ptr<QuickSearchComponent> quickSearch;
    juce::Component::SafePointer<juce::Component> target;
    std::function<void (int)> callback;
    juce::String searchText;
    juce::Array<juce::Component::SafePointer<juce::Component>> listenedComponents;
    // Results of a menu that has since been replaced are ignored.
    int menuGeneration = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PopupMenuQuickSearch)
    JUCE_DECLARE_NON_COPYABLE (PopupMenuQuickSearch)
};

//==============================================================================
// The search window: a search row and the best matches below it (above it when it opens upwards).
class PopupMenuQuickSearch::QuickSearchComponent final : public juce::Component,
                                                         public juce::Timer,
                                                         public juce::TextEditor::Listener,
                                                         public juce::KeyListener
{
public:
    explicit QuickSearchComponent (PopupMenuQuickSearch& owner);
    ~QuickSearchComponent() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void inputAttemptWhenModal() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void timerCallback() override;

    // Ranks the items for the query in the search field and lays the rows out.
    void updateContent();

    class MenuItemComponent;

    juce::Label searchLabel;
    juce::TextEditor searchEditor;
    PopupMenuQuickSearch& owner;
    MenuTree rootTree;
    std::vector<QuickSearchItem> items;
    std::vector<int> matches;
    int scrollOffset = 0;
    int selectedIndex = 0;
    int itemWidth = 0;
    int rowHeight = 0;
    int direction = 1;
    int numShownRows = 0;
    juce::Colour textColour;
    juce::int64 openedAtMs = 0;
    juce::OwnedArray<MenuItemComponent> itemComponents;

private:
    void updateMatches();
    void layoutRows();
    juce::Rectangle<int> getTargetArea() const;
    int searchRowY() const;

    JUCE_DECLARE_NON_COPYABLE (QuickSearchComponent)
};

// One listed match.
class PopupMenuQuickSearch::QuickSearchComponent::MenuItemComponent final : public juce::Component
{
public:
    explicit MenuItemComponent (PopupMenuQuickSearch& owner);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Shows an item; repaints only when something changed.
    void show (const QuickSearchItem&, bool isHighlighted);

    int itemID = 0;
    juce::String text;
    const juce::PopupMenu::Item* item = nullptr;
    MenuTree* tree = nullptr;
    bool highlighted = false;
    PopupMenuQuickSearch& owner;

private:
    JUCE_DECLARE_NON_COPYABLE (MenuItemComponent)
};
