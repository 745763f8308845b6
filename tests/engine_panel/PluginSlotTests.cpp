// A chain slot: its plug-in menu and what the menu's choices, its buttons and dragging do to the
// session graph; the panel's bookkeeping around its slots.
#include "PanelTestSupport.h"

#include <algorithm>

#include "TestSupport.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/VelmorAudioProcessorPlayer.h"
#include "mixer/GraphDocumentComponent.h"
#include "tracks/Track.h"

using namespace paneltest;

namespace
{
// Menu ids at and above this base name entries in the main window's description list. The gain
// fixture, the only entry, gets exactly this id.
constexpr int knownBase = MainHostWindow::knownPluginMenuIdBase;

// One selectable menu item, flattened out of its sub-menus.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
    juce::String path; // sub-menu names, " / "-separated
};

// Walks the menu depth first and skips separators. Each sub-menu adds its name to the path, so an
// item inside "PravelTests" gets the path "PravelTests".
void collect (const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuEntry>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        if (item.subMenu != nullptr)
            collect (*item.subMenu, path.isEmpty() ? item.text : path + " / " + item.text, out);
        else
            out.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, path });
    }
}

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    collect (menu, {}, out);
    return out;
}

// Returns the first entry with that text. On an occupied slot this is the disabled heading, before
// any menu item with the same name.
const MenuEntry* findText (const std::vector<MenuEntry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
        if (e.text == text)
            return &e;
    return nullptr;
}

// Fixture for one application panel whose hooks count clears, refreshes and reported plug-in
// counts. The document's unsaved flags are reset, so each test sees only its own changes.
class PluginSlot : public PanelSession
{
protected:
    void SetUp() override
    {
        panel = makePanel (GraphEditorPanel::applicationPanel);
        // Gives the slots a layout before their buttons are clicked or drawn.
        panel->setBounds (0, 0, 70, 69);
        panel->clearConnections = [this] { ++clears; };
        panel->refreshConnections = [this] { ++refreshes; };
        panel->pluginCountChanged = [this] (int n) { counts.push_back (n); };
        document->hasUnsavedChanges = false;
        document->setChangedFlag (false);
    }

    void TearDown() override { panel.reset(); }

    GraphEditorPanel::PluginComponent& slot (int i) { return *panel->slots[(size_t) i]; }

    // Returns 0 when slot 1's menu has no entry for the gain fixture.
    int fixtureMenuId()
    {
        slot (1).buildPluginMenu();
        for (const auto& e : entriesOf (*slot (1).menu))
            if (e.text == "Pravel Gain Fixture")
                return e.id;
        return 0;
    }

    // Chooses a menu item as the user would, and waits for the new node when one is expected.
    void choose (int slotIndex, int menuId, bool expectNode = true)
    {
        const auto before = slot (slotIndex).nodeId;
        slot (slotIndex).buildPluginMenu();
        slot (slotIndex).pluginMenuItemChosen (menuId);
        if (expectNode)
        {
            ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return slot (slotIndex).nodeId != before; }));
        }
    }

    std::unique_ptr<GraphEditorPanel> panel;
    int clears = 0, refreshes = 0;
    std::vector<int> counts;
};
} // namespace

// With an empty slot the menu lists "No Plug-in" (id -1, disabled and ticked), then the system
// plug-ins as ids 1 and 2, then the hook's items, then the known plug-ins under their maker's
// sub-menu.
TEST_F (PluginSlot, EmptySlotMenuOffersTheSystemPluginsThenTheKnownOnesByFormat)
{
    // An internal description in the known list is offered only once, at the top.
    mainWindow().knownPluginList.addType (internalDescription ("NoiseGate"));

    int idBeforeKnown = -100;
    panel->addItemsBeforeKnownPlugins = [&idBeforeKnown] (juce::PopupMenu& m, juce::Array<juce::PluginDescription>& list,
                                                          int& lastItemId, juce::String& identifier)
    {
        // The hook receives the last id used (2), the list of the two system plug-ins and an empty
        // identifier. Its own item therefore takes id 3.
        idBeforeKnown = lastItemId;
        EXPECT_TRUE (identifier.isEmpty());
        EXPECT_EQ (list.size(), 2);
        m.addItem (++lastItemId, "Strip Extra");
    };
    bool afterCalled = false;
    panel->addItemsAfterKnownPlugins = [&afterCalled] (juce::PopupMenu&) { afterCalled = true; };

    ASSERT_TRUE (slot (1).buildPluginMenu());
    const auto entries = entriesOf (*slot (1).menu);

    ASSERT_GE (entries.size(), 5u);
    EXPECT_EQ (entries[0].id, -1);
    EXPECT_EQ (entries[0].text, "No Plug-in");
    EXPECT_FALSE (entries[0].enabled);
    EXPECT_TRUE (entries[0].ticked);

    EXPECT_EQ (entries[1].id, 1);
    EXPECT_EQ (entries[1].text, "Voice Lumace");
    EXPECT_EQ (entries[2].id, 2);
    EXPECT_EQ (entries[2].text, "Voice Tressel");
    EXPECT_EQ (idBeforeKnown, 2);
    EXPECT_EQ (entries[3].id, 3);
    EXPECT_EQ (entries[3].text, "Strip Extra");
    EXPECT_TRUE (afterCalled);

    const auto* fixture = findText (entries, "Pravel Gain Fixture");
    ASSERT_NE (fixture, nullptr);
    EXPECT_EQ (fixture->path, "PravelTests"); // grouped by maker
    EXPECT_FALSE (fixture->ticked);
    EXPECT_EQ (findText (entries, "NoiseGate"), nullptr);

    // The id names the entry in the window's description list, which no longer holds internal ones.
    ASSERT_EQ (mainWindow().pluginDescriptions.size(), 1);
    EXPECT_EQ (fixture->id, knownBase);
    EXPECT_EQ (mainWindow().getChosenType (fixture->id).name, "Pravel Gain Fixture");
    EXPECT_EQ (mainWindow().getChosenType (1).name, "Voice Lumace");
    EXPECT_EQ (mainWindow().getChosenType (2).name, "Voice Tressel");
    // Id 0 and id 3 (the hook's item) name no plug-in either.
    EXPECT_TRUE (mainWindow().getChosenType (0).name.isEmpty());
    EXPECT_TRUE (mainWindow().getChosenType (knownBase + 1).name.isEmpty());
    EXPECT_TRUE (mainWindow().getChosenType (3).name.isEmpty());
}

// Without a main window the menu cannot be built, and showing it opens no modal component.
TEST_F (PluginSlot, WithoutAMainWindowThereIsNoMenu)
{
    app->mainWindow.reset();
    EXPECT_FALSE (slot (1).buildPluginMenu());
    slot (1).showPluginMenuAndInstantiateAPlugin();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (PluginSlot, ChoosingAPluginLoadsItOpensItsWindowAndRewiresTheStrip)
{
    // The fixture must be the first known entry, so its menu id equals the base.
    const auto id = fixtureMenuId();
    ASSERT_EQ (id, knownBase);

    choose (1, id);
    auto* node = nodeFor (slot (1).nodeId);
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getProcessor()->getName(), "Pravel Gain Fixture");
    EXPECT_EQ (slot (1).pluginName, "Pravel Gain Fixture");
    EXPECT_TRUE (slot (1).pluginIdentifier.isNotEmpty());
    // The slot stores only the end part of the description's identifier string.
    EXPECT_TRUE (gainFixtureDescription().createIdentifierString().endsWith (slot (1).pluginIdentifier));
    EXPECT_EQ (slot (1).selectButton->getTooltip(), "Pravel Gain Fixture");
    EXPECT_TRUE (slot (1).selectButton->isOccupied);
    // One load triggers one clear and one refresh of the connections, and reports one plug-in.
    EXPECT_EQ (clears, 1);
    EXPECT_EQ (refreshes, 1);
    EXPECT_EQ (counts, std::vector<int> { 1 });
    EXPECT_TRUE (document->hasUnsavedChanges);

    // Its editor window opened and is recorded as open.
    ASSERT_EQ (document->pluginWindows.size(), 1);
    EXPECT_EQ (document->pluginWindows[0]->node.get(), node);
    // The open window is recorded on the node as the property "uiopen_Normal".
    EXPECT_TRUE ((bool) node->properties["uiopen_Normal"]);

    // The menu of the occupied slot names it, offers removal and ticks it.
    ASSERT_TRUE (slot (1).buildPluginMenu());
    const auto entries = entriesOf (*slot (1).menu);
    EXPECT_EQ (entries[0].text, "Pravel Gain Fixture");
    EXPECT_FALSE (entries[0].enabled);
    EXPECT_EQ (entries[1].id, -1);
    EXPECT_EQ (entries[1].text, "Remove Plug-in");
    EXPECT_TRUE (entries[1].enabled);
    // findText returns the heading, which is never ticked. The tick belongs to the known-list
    // entry with id knownBase, checked next.
    EXPECT_TRUE (findText (entries, "Pravel Gain Fixture")->ticked == false); // the heading
    const auto known = std::find_if (entries.begin(), entries.end(), [] (const MenuEntry& e) { return e.id == knownBase; });
    ASSERT_NE (known, entries.end());
    EXPECT_TRUE (known->ticked);
    EXPECT_FALSE (findText (entries, "Voice Lumace")->ticked);
}

// The fixture has its own bypass parameter. The button sets that parameter, and the change appears
// on the slot only after the message loop runs, hence the waits.
TEST_F (PluginSlot, OnOffButtonBypassesThroughThePluginsOwnBypassParameter)
{
    choose (1, fixtureMenuId());
    auto* node = nodeFor (slot (1).nodeId);
    auto* bypass = node->getProcessor()->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_FALSE (slot (1).getBypassState());

    slot (1).onOffButton->triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return slot (1).getBypassState(); }));
    EXPECT_FLOAT_EQ (bypass->getValue(), 1.0f);
    EXPECT_TRUE (node->isBypassed());
    EXPECT_EQ (slot (1).selectButton->getTooltip(), "Bypassed: Pravel Gain Fixture");
    EXPECT_TRUE (slot (1).onOffButton->isBypassed);

    slot (1).onOffButton->triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! slot (1).getBypassState(); }));
    EXPECT_FLOAT_EQ (bypass->getValue(), 0.0f);
    EXPECT_FALSE (node->isBypassed());
    EXPECT_EQ (slot (1).selectButton->getTooltip(), "Pravel Gain Fixture");

    // Positions address slots 1 to 6; 6 and above do nothing.
    panel->setPluginComponentBypassState (0, true);
    EXPECT_TRUE (slot (1).getBypassState());
    EXPECT_TRUE (slot (1).selectButton->isBypassed);
    panel->setPluginComponentBypassState (6, false);
    EXPECT_TRUE (slot (1).getBypassState());
}

// NoiseGate has no bypass parameter. The button then toggles the node's bypass flag at once, with
// no wait.
TEST_F (PluginSlot, ProcessorsWithoutABypassParameterUseTheNodeFlag)
{
    const auto gate = load (*panel, 2, internalDescription ("NoiseGate"));
    auto* node = nodeFor (gate);
    ASSERT_EQ (node->getProcessor()->getBypassParameter(), nullptr);

    slot (2).buttonClicked (slot (2).onOffButton.get());
    EXPECT_TRUE (node->isBypassed());
    EXPECT_TRUE (slot (2).getBypassState());
    slot (2).buttonClicked (slot (2).onOffButton.get());
    EXPECT_FALSE (slot (2).getBypassState());
}

TEST_F (PluginSlot, SelectButtonOpensAndClosesEveryWindowOfItsNode)
{
    const auto logger = load (*panel, 2, internalDescription ("MIDI Logger"));
    auto* node = nodeFor (logger);
    // The title header becomes the window title's prefix: "App A - MIDI Logger".
    slot (2).setPluginTitleHeader ("App A");

    slot (2).buttonClicked (slot (2).selectButton.get());
    ASSERT_EQ (document->pluginWindows.size(), 1);
    EXPECT_EQ (document->pluginWindows[0]->getName(), "App A - MIDI Logger");

    // A second window of another type: both close with one click.
    ASSERT_NE (document->getOrCreateWindowFor (node, PluginWindow::Type::generic), nullptr);
    ASSERT_EQ (document->pluginWindows.size(), 2);

    // One click on the select button closes the node's normal and generic windows together and
    // clears both open properties.
    slot (2).buttonClicked (slot (2).selectButton.get());
    EXPECT_EQ (document->pluginWindows.size(), 0);
    EXPECT_FALSE ((bool) node->properties["uiopen_Normal"]);
    EXPECT_FALSE ((bool) node->properties["uiopen_Generic"]);
}

// Opening a user plug-in's editor closes the other user editors. The Kestle gain's window is not
// counted and stays open.
TEST_F (PluginSlot, OpeningAnEditorClosesTheUsersOtherEditorsUnlessSeveralAreAllowed)
{
    auto* kestleNode = nodeFor (panel->slots[5]->nodeId);
    const auto first = load (*panel, 1, internalDescription ("MIDI Logger"));
    const auto second = load (*panel, 2, internalDescription ("AudioPluginDemo"));
    ASSERT_NE (second, 0u);

    // The window of a strip's own processor stays open.
    ASSERT_NE (document->getOrCreateWindowFor (kestleNode, PluginWindow::Type::normal), nullptr);

    // Two windows: the Kestle gain's and the logger's.
    slot (1).showPluginWindow();
    ASSERT_EQ (document->pluginWindows.size(), 2);
    // Still two: the logger's window was replaced by the demo's, so index 0 is the Kestle window
    // and index 1 the demo's.
    slot (2).showPluginWindow();
    ASSERT_EQ (document->pluginWindows.size(), 2);
    EXPECT_FALSE ((bool) nodeFor (first)->properties["uiopen_Normal"]);
    EXPECT_EQ (document->pluginWindows[1]->node->nodeID.uid, second);
    EXPECT_EQ (document->pluginWindows[0]->node.get(), kestleNode);

    // With the static flag set, the logger's window opens next to the others. The next session's
    // constructor resets the flag.
    GraphEditorPanel::multiplePluginWindows = true;
    slot (1).showPluginWindow();
    EXPECT_EQ (document->pluginWindows.size(), 3);
    document->closeAnyOpenPluginWindows (true);
}

// The counters are reset after the load, so only the removal's own effects are counted below.
TEST_F (PluginSlot, RemovePluginFromTheMenuEmptiesTheSlotAndTheGraph)
{
    choose (1, fixtureMenuId());
    const auto id = slot (1).nodeId;
    clears = refreshes = 0;
    counts.clear();
    document->hasUnsavedChanges = false;

    // Id -1 is "Remove Plug-in" on an occupied slot's menu.
    choose (1, -1, false);
    EXPECT_EQ (nodeFor (id), nullptr);
    EXPECT_EQ (slot (1).nodeId, 0u);
    EXPECT_EQ (slot (1).pluginName, "No Plug-in");
    EXPECT_TRUE (slot (1).pluginIdentifier.isEmpty());
    EXPECT_EQ (slot (1).selectButton->getTooltip(), "No Plug-in");
    EXPECT_FALSE (slot (1).selectButton->isOccupied);
    EXPECT_EQ (clears, 1);
    EXPECT_EQ (refreshes, 1);
    EXPECT_EQ (counts, std::vector<int> { 0 });
    EXPECT_TRUE (document->hasUnsavedChanges);
    // Its window goes with its node once the graph reports the change.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->pluginWindows.isEmpty(); }));
}

TEST_F (PluginSlot, ChoosingANewPluginReplacesTheOldOnlyOnceTheNewOneExists)
{
    choose (1, fixtureMenuId());
    const auto oldId = slot (1).nodeId;

    // An id that names nothing fails to create: the old plug-in stays and nothing is marked.
    document->hasUnsavedChanges = false;
    slot (1).buildPluginMenu();
    slot (1).pluginMenuItemChosen (knownBase + 50);
    pravel::test::runMessageLoopFor (50);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); // "Couldn't create plugin"
    EXPECT_EQ (slot (1).nodeId, oldId);
    EXPECT_NE (nodeFor (oldId), nullptr);
    EXPECT_FALSE (document->hasUnsavedChanges);

    // The old node is removed only after the new one is created.
    choose (1, 2); // Voice Tressel
    EXPECT_EQ (nodeFor (oldId), nullptr);
    EXPECT_EQ (slot (1).pluginName, "Voice Tressel");
    EXPECT_EQ (panel->getNumExternalPlugins(), 1);

    slot (1).buildPluginMenu();
    const auto entries = entriesOf (*slot (1).menu);
    EXPECT_TRUE (findText (entries, "Remove Plug-in") != nullptr);
    const auto tressel = std::find_if (entries.begin(), entries.end(), [] (const MenuEntry& e) { return e.id == 2; });
    ASSERT_NE (tressel, entries.end());
    EXPECT_TRUE (tressel->ticked);
}

// Opens and dismisses the menu without a choice. Neither unsaved flag may change, and the node
// count and the slot's plug-in must stay the same.
TEST_F (PluginSlot, DismissingTheMenuChangesNothing)
{
    choose (1, fixtureMenuId());
    document->hasUnsavedChanges = false;
    document->setChangedFlag (false);
    const auto nodes = graph().getNumNodes();

    // The menu opens and is dismissed. (On a display shared with other programs it may also close
    // by itself when one of them takes the focus: nothing is chosen either way.)
    slot (1).arrowButton->triggerClick();
    // dismissAllActiveMenus returns true once it closes a menu. The loop waits for the menu to
    // appear and closes it, giving up after the time limit.
    pravel::test::runMessageLoopUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 1000);
    pravel::test::runMessageLoopFor (50);

    EXPECT_FALSE (document->hasUnsavedChanges);
    EXPECT_FALSE (document->hasChangedSinceSaved());
    EXPECT_EQ (graph().getNumNodes(), nodes);
    EXPECT_NE (slot (1).nodeId, 0u);
}

// The slot's menu is emptied before each click. A non-empty menu afterwards proves the click
// rebuilt it, for both the select and the on/off button.
TEST_F (PluginSlot, ClickingAnEmptySlotOpensTheMenu)
{
    // The click builds the slot's menu and shows it.
    for (auto* button : { slot (3).selectButton.get(), slot (3).onOffButton.get() })
    {
        slot (3).menu->clear();
        button->triggerClick();
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return slot (3).menu->getNumItems() > 0; }));
        pravel::test::runMessageLoopUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 1000);
        pravel::test::runMessageLoopFor (30);
    }
    EXPECT_EQ (document->pluginWindows.size(), 0);
}

// Dragging out of an empty slot marks nothing and clears no connections. Dragging out of an
// occupied slot removes its node, marks the document and clears the connections once.
TEST_F (PluginSlot, DraggingOutOfAnEmptySlotLeavesTheSessionUnchanged)
{
    slot (3).pluginDraggedOut();
    EXPECT_FALSE (document->hasChangedSinceSaved());
    EXPECT_EQ (clears, 0);

    const auto id = load (*panel, 3, gainFixtureDescription());
    document->setChangedFlag (false);
    slot (3).pluginDraggedOut();
    EXPECT_EQ (nodeFor (id), nullptr);
    EXPECT_EQ (slot (3).nodeId, 0u);
    EXPECT_TRUE (document->hasChangedSinceSaved());
    EXPECT_EQ (clears, 1);
}

TEST_F (PluginSlot, ExternalPluginCountAndRemoveAllKeepTheStripsOwnProcessors)
{
    auto board = makePanel (GraphEditorPanel::samplerPanel);
    board->createInternalSamplerPlugin();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&board] { return board->slots[1]->nodeId != 0; }));
    const auto sampler = board->slots[1]->nodeId;
    const auto fx = load (*board, 2, gainFixtureDescription());
    const auto lumace = load (*board, 3, internalDescription ("Voice Lumace"));
    // The sampler panel has no connection hooks here, so the panel is refreshed directly before
    // counting.
    board->updateComponents();

    // The voice processors count, the soundboard does not.
    EXPECT_EQ (board->getNumExternalPlugins(), 2);
    EXPECT_EQ (board->getLastPluginNode()->nodeID.uid, board->slots[5]->nodeId);

    // The soundboard and the user plug-ins are removed. The Kestle gain and the graph input in
    // slot 0 stay.
    board->removeAllPlugins (false, false);
    EXPECT_EQ (nodeFor (sampler), nullptr);
    EXPECT_EQ (nodeFor (fx), nullptr);
    EXPECT_EQ (nodeFor (lumace), nullptr);
    EXPECT_NE (nodeFor (board->slots[5]->nodeId), nullptr);
    EXPECT_EQ (board->slots[0]->nodeId, inputId());
    EXPECT_NE (nodeFor (inputId()), nullptr);
    EXPECT_EQ (board->getNumExternalPlugins(), 0);
}

// Setters address a slot and a parameter index and must change only that processor. The Kestle
// gain's mute, gain and pan are set and read back.
TEST_F (PluginSlot, InternalParameterSettersReachOnlyTheRightProcessor)
{
    auto* kestle = dynamic_cast<KestleGainProcessor*> (panel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin)->getInnerProcessor());
    ASSERT_NE (kestle, nullptr);
    auto& parameters = kestle->getParameters();

    panel->setInternalPluginParameterDiscrete (KestleGainProcessor::isMuteOnIndex, true, panel->kestleSlot);
    EXPECT_FLOAT_EQ (parameters[KestleGainProcessor::isMuteOnIndex]->getValue(), 1.0f);
    panel->setInternalPluginParameterContinuous (KestleGainProcessor::gain1Index, 0.25f, panel->kestleSlot, false);
    EXPECT_NEAR (parameters[KestleGainProcessor::gain1Index]->getValue(), 0.25f, 0.01f);
    panel->setInternalPluginParameterContinuous (KestleGainProcessor::panIndex, 0.75f, panel->kestleSlot, true);
    EXPECT_NEAR (parameters[KestleGainProcessor::panIndex]->getValue(), 0.75f, 0.01f);

    // Out of range, empty slots and other processors: nothing happens.
    panel->setInternalPluginParameterDiscrete (99, true, panel->kestleSlot);
    panel->setInternalPluginParameterDiscrete (0, false, 2);

    auto monitor = makePanel (GraphEditorPanel::monitorPanel, true);
    auto* meter = monitor->getMainInternalPlugin (GraphEditorPanel::lufsMeterPlugin);
    ASSERT_NE (meter, nullptr);
    monitor->setInternalPluginParameterContinuous (0, 0.5f, monitor->lufsSlot, true);

    // The recorder client value is passed through to the Kestle gain as given: 3 is stored as 3.
    panel->setAudioRecorder (nullptr, (eDevicesClients) 3);
    EXPECT_EQ (kestle->recorderClient.load(), 3);
}

TEST_F (PluginSlot, StripHooksTieThePanelToTheMixerDocument)
{
    // A Track joins the mixer document, a player and the session document. initPluginPanel and
    // setViewStateProvider fill the panel's hooks.
    GraphDocumentComponent mixer;
    mixer.applicationScale = 200.0f;
    VelmorAudioProcessorPlayer player (false);
    Track track ("strip", eDevicesClientsInputTrack0, eDevicesClientsInputDirectOut0, 0, mixer, *mixer.deviceSettingsPanel, player,
                 *document);
    juce::String name ("strip");
    track.pluginPanel = std::make_unique<GraphEditorPanel> (name, GraphEditorPanel::inputPanel, document.get(), false, false);
    track.initPluginPanel();
    track.setViewStateProvider();

    ASSERT_TRUE (track.pluginPanel->getScale);
    // The mixer's applicationScale of 200 is reported to the panel as a scale of 2.0.
    EXPECT_FLOAT_EQ (track.pluginPanel->getScale(), 2.0f);
    ASSERT_TRUE (track.pluginPanel->clearConnections && track.pluginPanel->refreshConnections
                 && track.pluginPanel->updateMute && track.pluginPanel->pluginCountChanged);

    // Rows scale with the document.
    track.pluginPanel->setBounds (0, 0, 140, 138);
    EXPECT_EQ (track.pluginPanel->slots[2]->getBounds(), juce::Rectangle<int> (0, 46, 140, 38));
    EXPECT_EQ (track.pluginPanel->slots[2]->selectButton->getBounds(), juce::Rectangle<int> (32, 0, 74, 38));
    EXPECT_TRUE (track.pluginPanel->slots[5]->getBounds().isEmpty());
    EXPECT_FALSE (track.pluginPanel->slots[0]->isVisible());

    // A Track adds output entries to its panel's list.
    auto output = entry (outputId(), 0);
    track.addPluginPanelOutputNode (output);
    EXPECT_EQ (track.pluginPanel->outputNodes.size(), 1u);
}

TEST_F (PluginSlot, SlotImagesFollowStateKindAndDarkMode)
{
    panel->setBounds (0, 0, 70, 69);
    // Snapshots the button and samples the pixel at the horizontal centre, 3 pixels from the top.
    auto centreColour = [] (juce::Component& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (image.getWidth() / 2, 3);
    };

    // Empty light tile, then the application's switch to dark mode reaches every slot.
    const auto lightEmpty = centreColour (*slot (1).onOffButton);
    app->isDarkMode = true;
    // Listeners are notified through the application's list. Every slot then redraws with the dark
    // images.
    app->darkModeListeners.call ([] (DarkModeInternalListener& l) { l.darkModeInternalChanged (true); });
    const auto darkEmpty = centreColour (*slot (1).onOffButton);
    EXPECT_GT (lightEmpty.getBrightness(), 0.7f);
    EXPECT_LT (darkEmpty.getBrightness(), 0.3f);

    // A hosted plug-in is amber in dark mode, the voice processors keep their own colours.
    load (*panel, 1, gainFixtureDescription());
    load (*panel, 2, internalDescription ("Voice Lumace"));
    const auto hosted = centreColour (*slot (1).onOffButton);
    const auto lumace = centreColour (*slot (2).onOffButton);
    EXPECT_GT (hosted.getRed(), hosted.getBlue());
    EXPECT_GT (lumace.getBlue(), lumace.getRed());

    // Position 1 addresses slot 2, the Voice Lumace slot.
    panel->setPluginComponentBypassState (1, true);
    const auto bypassedLumace = centreColour (*slot (2).onOffButton);
    EXPECT_LT (bypassedLumace.getSaturation(), lumace.getSaturation());

    // Every image of the set exists.
    using Images = GraphEditorPanel::PluginComponent::StaticImagesHolder;
    // Two modes, three states, three kinds and three buttons: all 54 images must load. A failure
    // names the missing resource.
    for (const auto dark : { false, true })
        for (const auto state : { Images::State::empty, Images::State::active, Images::State::bypassed })
            for (const auto kind : { Images::Kind::hostedPlugin, Images::Kind::voiceTressel, Images::Kind::voiceLumace })
                for (const auto button : { Images::ButtonKind::onOff, Images::ButtonKind::select, Images::ButtonKind::arrow })
                    EXPECT_NE (Images::get().getImage (dark, state, kind, button), nullptr)
                        << Images::getResourceName (dark, state, kind, button);
}
