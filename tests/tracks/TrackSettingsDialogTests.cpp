// The strip settings dialog on a real application strip: name editing and its echo, swatches and the
// name's contrast, icons, layout at two scales with and without the icon rows, key forwarding, pictures.
#include "ApplicationStrips.h"

#include "tracks/TrackSettingsDialog.h"
#include "tracks/TracksSettings.h"

#include <set>

using namespace trackstest;

namespace
{
// Gives each test one application strip and builds the dialog on that strip's own members. Close
// and name-commit callbacks are counted so tests can check when, and how often, they fire.
class TrackSettingsDialogTest : public ApplicationStrips
{
protected:
    TrackSettingsDialogTest() { addStrips (1); }

    // Sizes the dialog from the application scale, which is a percentage. At 150 the size is 375 x
    // 375, or 375 x 525 with the icon section.
    std::unique_ptr<TrackSettingsDialog> makeDialog (bool icons = false)
    {
        auto& s = strip (0);
        // The last argument is the close callback. The names test shows it runs once, when the
        // dialog is destroyed, and not on Return or Escape.
        auto dialog = std::make_unique<TrackSettingsDialog> (s.trackNameLabel, s.trackLabelAlpha, s.trackIdText, s.trackColour,
                                                             s.trackImageButton, [this] { ++closed; });
        // Set before setSize, so the layout that runs on sizing already uses the chosen sections.
        dialog->iconSection = icons;
        dialog->onNameChanged = [this] { ++nameCommits; };
        dialog->setColour (0x1007000, juce::Colours::transparentBlack);
        const auto scale = mixer->applicationScale / 100.0f;
        dialog->setSize (juce::roundToInt (250 * scale), juce::roundToInt ((icons ? 350 : 250) * scale));
        return dialog;
    }

    // Counts close callbacks; the names test expects it to reach one only when the dialog goes out
    // of scope.
    int closed = 0;
    // Counts onNameChanged, which fires on a commit (Return, Escape or focus loss) and not on each
    // edit.
    int nameCommits = 0;
};

// These empty subclasses only give the tests separate suite names; each runs with the same
// one-strip fixture.
class TrackSettingsDialogNames : public TrackSettingsDialogTest {};
class TrackSettingsDialogColours : public TrackSettingsDialogTest {};
class TrackSettingsDialogIcons : public TrackSettingsDialogTest {};
class TrackSettingsDialogLayout : public TrackSettingsDialogTest {};
class TrackSettingsDialogKeys : public TrackSettingsDialogTest {};
} // namespace

// Every edit is echoed into the strip's label, while commits are counted apart. After two edits
// nameCommits is still 0; Escape, focus loss and Return then bring it to 1, 2 and 3.
TEST_F (TrackSettingsDialogNames, LabelFollowsEveryEditAndTheNameIsCommittedOnReturnEscapeOrFocusLoss)
{
    auto& s = strip (0);
    s.trackNameLabel.setText ("Music", juce::dontSendNotification);
    {
        auto dialog = makeDialog();
        EXPECT_EQ (dialog->nameEditor.getText(), "Music");
        EXPECT_EQ (dialog->idLabel.getText(), "App A");

        dialog->nameEditor.setText ("Musi", true);

        pravel::test::runMessageLoopFor (10);
        EXPECT_EQ (s.trackNameLabel.getText(), "Musi");
        dialog->nameEditor.setText ("Music 2", true);
        pravel::test::runMessageLoopFor (10);
        EXPECT_EQ (s.trackNameLabel.getText(), "Music 2");
        EXPECT_EQ (nameCommits, 0);

        // Escape keeps the typed name.
        dialog->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        pravel::test::runMessageLoopFor (10);
        EXPECT_EQ (s.trackNameLabel.getText(), "Music 2");
        EXPECT_EQ (nameCommits, 1);

        dialog->nameEditor.setText ("Calls", true);

        pravel::test::runMessageLoopFor (10);
        dialog->nameEditor.focusLost (juce::Component::focusChangedByMouseClick);
        pravel::test::runMessageLoopFor (10);
        EXPECT_EQ (s.trackNameLabel.getText(), "Calls");
        EXPECT_EQ (nameCommits, 2);

        // An empty name is taken as it is.
        dialog->nameEditor.setText ({}, true);
        pravel::test::runMessageLoopFor (10);
        dialog->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pravel::test::runMessageLoopFor (10);
        EXPECT_EQ (s.trackNameLabel.getText(), "");
        EXPECT_EQ (nameCommits, 3);
        // Return commits but does not close; the close count only changes when the dialog is
        // destroyed at the end of this scope.
        EXPECT_EQ (closed, 0);
    }
    EXPECT_EQ (closed, 1);
}

TEST_F (TrackSettingsDialogColours, NameTextContrastsWithEverySwatchWithTheNameOpacity)
{
    // Indices of the swatches that get white text; every other swatch in the table gets black.
    const std::set<int> white { 0, 1, 2, 3, 8, 9, 12, 15, 20 };
    for (int i = 0; i < TracksSettings::numColours; ++i)
    {
        const auto text = TrackSettingsDialog::nameTextColourFor (juce::Colour (TracksSettings::colour[i]), 1.0f);
        EXPECT_EQ (text, white.count (i) ? juce::Colours::white : juce::Colours::black) << "swatch " << i;
    }

    struct Opacity
    {
        float opacity;
        juce::uint8 alpha;
    };
    // Opacity is clamped to 0..1 before it becomes the alpha byte, so 1.5 gives 255 like 1.0, and
    // -1 gives 0 like 0.0.
    for (const auto& c : { Opacity { 0.3f, 76 }, Opacity { 1.0f, 255 }, Opacity { 1.5f, 255 }, Opacity { 0.0f, 0 }, Opacity { -1.0f, 0 },
                           Opacity { 0.5f, 128 }, Opacity { 0.6f, 153 } })
        EXPECT_EQ (TrackSettingsDialog::nameTextColourFor (juce::Colours::black, c.opacity).getAlpha(), c.alpha) << c.opacity;
}

// A swatch click sets the strip colour and recolours the name by the contrast rule at the strip's
// current opacity. The toggles mark the swatch whose colour equals the strip's.
TEST_F (TrackSettingsDialogColours, SwatchClicksColourTheStripAndASecondClickClearsTheSelection)
{
    auto& s = strip (0);
    s.trackColour = juce::Colour (0xFF217372); // swatch 9
    auto dialog = makeDialog();
    auto selected = [&dialog]
    {
        juce::Array<int> on;
        for (int i = 0; i < dialog->swatches.size(); ++i)
            if (dialog->swatches[i]->getToggleState())
                on.add (i);
        return on;
    };
    EXPECT_EQ (selected(), juce::Array<int> { 9 });
    EXPECT_EQ (dialog->swatches[3]->getName(), "colourButton3");
    EXPECT_EQ (dialog->swatches[3]->getComponentID(), "3");
    EXPECT_EQ (dialog->swatches[3]->getSwatchColour(), juce::Colour (0xFF44868C));

    dialog->swatches[4]->triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (s.trackColour, juce::Colour (0xFF2EA2BF));
    // Swatch 4 is not in the white set of the contrast test, so at full opacity the name turns
    // black.
    EXPECT_EQ (s.trackNameLabel.findColour (juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (selected(), juce::Array<int> { 4 });
    EXPECT_EQ (dialog->swatches[4]->getSwatchOutlineColour(), juce::Colour (0xFFF5FFFA));

    // Opacity is read at click time: with 0.3, swatch 2's white text gets alpha 76, the 0.3 row of
    // the opacity table.
    s.trackLabelAlpha = 0.3f;
    dialog->swatches[2]->triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (s.trackColour, juce::Colour (0xFF2E8ABF));
    EXPECT_EQ (s.trackNameLabel.findColour (juce::Label::textColourId), juce::Colours::white.withAlpha ((juce::uint8) 76));

    // The selected swatch again: none selected, the same colour set again.
    s.trackColour = juce::Colours::red;
    // Red was set only on the strip, so swatch 2 is still toggled. Clicking it turns the toggle
    // off but writes swatch 2's colour back.
    dialog->swatches[2]->triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_TRUE (selected().isEmpty());
    EXPECT_EQ (s.trackColour, juce::Colour (0xFF2E8ABF));

    // A colour that is not in the table shows no swatch selected.
    s.trackColour = juce::Colour (0xFF123456);
    // 21 swatches fill the three rows of seven that the layout test checks.
    EXPECT_TRUE (makeDialog()->swatches.size() == 21);
    auto other = makeDialog();
    for (auto* swatch : other->swatches)
        EXPECT_FALSE (swatch->getToggleState());
}

// No icon is chosen at first. A click must then select exactly one icon and copy its light picture
// into both the normal and down images of the strip's button.
TEST_F (TrackSettingsDialogIcons, AnIconChoiceSetsTheStripsIconButton)
{
    auto& s = strip (0);
    auto dialog = makeDialog (true);
    for (auto* button : dialog->iconButtons)
        EXPECT_FALSE (button->getToggleState());

    dialog->iconButtons[3]->triggerClick();
    pravel::test::runMessageLoopFor (10);
    for (int i = 0; i < dialog->iconButtons.size(); ++i)
        EXPECT_EQ (dialog->iconButtons[i]->getToggleState(), i == 3);
    const auto drum = TracksSettings::createIcon (3, false);
    EXPECT_TRUE (samePicture (s.trackImageButton.getNormalImage(), drum.get()));
    EXPECT_TRUE (samePicture (s.trackImageButton.getDownImage(), drum.get()));

    // The dialog's icons follow the colour mode.
    setDarkMode (true);
    auto darkDialog = makeDialog (true);
    EXPECT_TRUE (samePicture (darkDialog->iconButtons[0]->getNormalImage(), TracksSettings::createIcon (0, true).get()));
    setDarkMode (false);

    // Each icon index must exist in both modes, with the same 60 x 60 drawable bounds.
    for (int i = 0; i < TracksSettings::numIcons; ++i)
        for (const bool dark : { false, true })
        {
            auto icon = TracksSettings::createIcon (i, dark);
            ASSERT_NE (icon, nullptr);
            EXPECT_EQ (icon->getDrawableBounds(), juce::Rectangle<float> (0, 0, 60, 60));
        }
}

// Sizes are scale-one units times s, while the section offsets come from the table. The icon
// section moves the colour caption and swatches down by 100 units, the same 100 it adds to the
// dialog's height.
TEST_F (TrackSettingsDialogLayout, PositionsAtScaleOneAndTwoWithAndWithoutIcons)
{
    struct Case
    {
        float scale;
        bool icons;
        // name caption y, colour caption y, first swatch row y, icon caption y (-1: none), first icon row y
        int nameY, colourY, swatchY, iconCaptionY, iconY;
    };
    const Case cases[] = {
        { 100.0f, false, 18, 98, 120, -1, -1 },
        { 100.0f, true, 18, 198, 220, 80, 110 },
        { 200.0f, false, 36, 196, 240, -1, -1 },
        { 200.0f, true, 36, 396, 440, 160, 220 },
    };
    for (const auto& c : cases)
    {
        mixer->applicationScale = c.scale;
        // Integer factor, 1 or 2, that multiplies the scale-one sizes.
        const auto s = (int) c.scale / 100;
        auto dialog = makeDialog (c.icons);
        EXPECT_EQ (dialog->getWidth(), 250 * s);
        EXPECT_EQ (dialog->getHeight(), (c.icons ? 350 : 250) * s);
        EXPECT_EQ (dialog->idLabel.getBounds(), juce::Rectangle<int> (0, 0, 100 * s, 25 * s));
        EXPECT_EQ (dialog->nameCaption.getBounds(), juce::Rectangle<int> (0, c.nameY, 60 * s, 25 * s));
        EXPECT_EQ (dialog->nameEditor.getBounds(), juce::Rectangle<int> (4 * s, 42 * s, 310 * s, 30 * s));
        EXPECT_FLOAT_EQ (dialog->nameEditor.getFont().getHeight(), 14.0f * (float) s);
        EXPECT_EQ (dialog->colourCaption.getBounds(), juce::Rectangle<int> (0, c.colourY, 60 * s, 20 * s));
        // Swatch row * 7 + k: columns step 35 units from 4 and rows step 40. So swatch 8 at scale
        // 200 is row 1, column 1, at (78, 320) and 66 x 80.
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 7; ++k)
            {
                auto* swatch = dialog->swatches[row * 7 + k];
                EXPECT_EQ (swatch->getBounds(), juce::Rectangle<int> ((4 + 35 * k) * s, c.swatchY + 40 * s * row, 33 * s, 40 * s))
                    << "swatch " << row * 7 + k << " at " << c.scale;
                EXPECT_FLOAT_EQ (swatch->scale, (float) s);
            }
        if (c.icons)
        {
            EXPECT_EQ (dialog->iconCaption.getBounds(), juce::Rectangle<int> (0, c.iconCaptionY, 60 * s, 20 * s));
            // Fourteen icon buttons in two rows of seven use the swatch column grid but are 30 x
            // 20 units.
            for (int i = 0; i < 14; ++i)
                EXPECT_EQ (dialog->iconButtons[i]->getBounds(),
                           juce::Rectangle<int> ((4 + 35 * (i % 7)) * s, c.iconY + 40 * s * (i / 7), 30 * s, 20 * s));
        }
        else
        {
            EXPECT_TRUE (dialog->iconCaption.getBounds().isEmpty());
            for (auto* button : dialog->iconButtons)
                EXPECT_TRUE (button->getBounds().isEmpty());
        }
    }
}

// A key the dialog itself does not use goes to the application's command manager. The dialog
// reports it handled only when a manager exists and maps the key to a command.
TEST_F (TrackSettingsDialogKeys, KeysGoToTheApplicationsKeyMappings)
{
    // Minimal command target offering the one command 0x30004, bound by default to command-K, that
    // records each command it performs.
    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (0x30004); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo ("Test", "Test", "Test", 0);
            info.addDefaultKeypress ('k', juce::ModifierKeys::commandModifier);
            juce::ignoreUnused (id);
        }
        bool perform (const InvocationInfo& info) override
        {
            performed.add (info.commandID);
            return true;
        }
        juce::Array<int> performed;
    } target;

    auto dialog = makeDialog();
    const juce::KeyPress key ('k', juce::ModifierKeys::commandModifier, 0);
    EXPECT_FALSE (dialog->keyPressed (key)); // no command table yet

    app->commandManager = std::make_unique<juce::ApplicationCommandManager>();
    app->commandManager->registerAllCommandsForTarget (&target);
    app->commandManager->setFirstCommandTarget (&target);
    EXPECT_TRUE (dialog->keyPressed (key));
    // The performed list is checked after the message loop has run, in case the command is invoked
    // asynchronously.
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (target.performed, juce::Array<int> { 0x30004 });
    EXPECT_FALSE (dialog->keyPressed (juce::KeyPress ('j', juce::ModifierKeys::commandModifier, 0)));
    // Dropped here because the manager points at target, a local that ends with this test.
    app->commandManager.reset();
}

TEST_F (TrackSettingsDialogLayout, ScreenshotsWithAndWithoutIcons)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    strip (0).trackNameLabel.setText ("Music", juce::dontSendNotification);
    strip (0).trackColour = juce::Colour (TracksSettings::colour[4]);

    // Two columns of 270 by 370: a dialog of at most 250 x 350 plus a 10-pixel margin on each
    // side.
    juce::Image sheet (juce::Image::ARGB, 2 * 270, 370, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff3a3f45));
    int column = 0;
    for (const bool icons : { false, true })
    {
        auto dialog = makeDialog (icons);
        if (icons)
            dialog->iconButtons[8]->setToggleState (true, juce::dontSendNotification);
        const auto picture = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
        g.drawImageAt (picture, column * 270 + 10, 10);
        ++column;

        SCOPED_TRACE (icons ? "with icons" : "without icons");
        ASSERT_EQ (picture.getBounds(), dialog->getLocalBounds());
        // Collects the distinct ARGB values in an area, clipped first to the snapshot.
        const auto coloursIn = [&picture] (juce::Rectangle<int> area)
        {
            std::set<juce::uint32> colours;
            area = area.getIntersection (picture.getBounds());
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    colours.insert (picture.getPixelAt (x, y).getARGB());
            return colours;
        };
        // The swatches lie on the caption panel: the gap between the first two is the panel's colour.
        const auto first = dialog->swatches[0]->getBounds();
        // The strip between swatch 0's right edge and swatch 1's left edge, which is x 37 to 39 in
        // the layout at scale 100.
        const auto gap = juce::Rectangle<int>::leftTopRightBottom (first.getRight(), first.getY(), dialog->swatches[1]->getX(), first.getBottom());
        ASSERT_FALSE (gap.isEmpty());
        EXPECT_EQ (coloursIn (gap), (std::set<juce::uint32> { 0xFFB8BCBC }));
        // The name is written in its editor, and every icon is drawn on its button.
        EXPECT_GT (coloursIn (dialog->nameEditor.getBounds()).size(), 2u);
        if (icons)
        {
            for (auto* icon : dialog->iconButtons)
                EXPECT_GT (coloursIn (icon->getBounds()).size(), 1u) << icon->getName();
        }
    }

    writePicture (sheet, folder.getChildFile ("track_settings_dialog.png"));
}

// The name already in the editor when the dialog opens is drawn at the dialog's scale, not only
// what the user types later: its capitals stand about 0.7 of the 14 x scale font high.
TEST_F (TrackSettingsDialogLayout, TheNameIsDrawnAtTheDialogsScale)
{
    strip (0).trackNameLabel.setText ("HHHH", juce::dontSendNotification);
    for (const float scale : { 100.0f, 200.0f })
    {
        SCOPED_TRACE (scale);
        mixer->applicationScale = scale;
        auto dialog = makeDialog();
        auto& editor = dialog->nameEditor;
        const auto picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        // Background is sampled near the right edge at mid-height, a spot the short name leaves
        // empty.
        const auto background = picture.getPixelAt (picture.getWidth() - 3, picture.getHeight() / 2);
        int top = picture.getHeight(), bottom = -1;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 3; x < picture.getWidth() - 3; ++x)
            {
                const auto p = picture.getPixelAt (x, y);
                // A pixel counts as ink when its brightness differs from the background's by more
                // than 0.3; top and bottom track the ink's vertical extent.
                if (std::abs (p.getBrightness() - background.getBrightness()) > 0.3f)
                {
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
            }
        ASSERT_GE (bottom, top) << "no text drawn";
        // At scale 200 the font is 28 pixels high, so the ink must span more than 15.4 and fewer
        // than 25.2 rows.
        const auto fontHeight = 14.0f * scale / 100.0f;
        const auto inkHeight = (float) (bottom - top + 1);
        EXPECT_GT (inkHeight, 0.55f * fontHeight);
        EXPECT_LT (inkHeight, 0.9f * fontHeight);
    }
}
