// Texts as the user sees them: inside their controls with a margin, clear of their neighbours, and
// growing with the interface scale. Measured on the drawn pixels, in both modes, at 100 % and 200 %.
#include "WidgetTestSupport.h"

#include "loudness/LufsMeterComponent.h"
#include "recorder/AudioRecorderComponent.h"
#include "remote/VelmorOsc.h"
#include "shell/QuitSaveFailedDialog.h"
#include "tracks/MonitorTrack.h"

using namespace shelltest;
using LufsApplication::LufsMeterComponent;

namespace
{
using TextFit = WidgetSession;

// The box around the pixels of the picture that are near the colour (the strokes of a text).
juce::Rectangle<int> inkOf (const juce::Image& image, juce::Colour colour, int tolerance = 40)
{
    // Each bound starts past its far side, so the first matching pixel sets all four; a right of
    // -1 afterwards means nothing matched.
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // A pixel counts when it is at least half opaque and each of red, green and blue is
            // within the tolerance of the colour. With the default 40 and a colour of (200, 200,
            // 200), a pixel of (170, 230, 210) counts and one of (150, 200, 200) does not.
            if (p.getAlpha() >= 128 && std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
        }
    // An empty rectangle when no pixel matched, which the test's non-empty check catches. The far
    // edges get one added because the rectangle's right and bottom are exclusive, so one matching
    // pixel at (3, 5) gives a 1 x 1 box at (3, 5).
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// Any ink at all: pixels that are not the ground.
juce::Rectangle<int> inkOnTransparent (const juce::Image& image)
{
    // Same scan as inkOf, but any colour counts, and the alpha threshold of 64 also takes in
    // fainter strokes.
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= 64)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// The folder named at build time, created on each call if it is missing.
juce::File artifacts()
{
    auto folder = juce::File (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    return folder;
}

// The picture on the mixer's ground, as it shows in the window.
void save (const juce::Image& image, bool dark, const juce::String& name)
{
    // Starts fully transparent; the ground is filled in and the picture drawn over it, so the
    // picture's transparent parts show the ground as in the window.
    juce::Image shown (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (shown);
        g.fillAll (juce::Colour (dark ? 0xff272b34 : 0xfff2f4f4)); // the mixer's ground
        g.drawImageAt (image, 0, 0);
    }
    auto file = artifacts().getChildFile (name + ".png");
    // Deleted first because a FileOutputStream opened on an existing file writes at its end, which
    // would leave the old picture's bytes in front.
    file.deleteFile();
    // The stream is flushed and closed when it leaves scope at the end of the function.
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (shown, out);
}

// What one element shows at one scale: where its text's strokes are, the area they must stay in,
// the text's natural width and height in its font (0 when not measured) and the picture.
struct Seen
{
    // Both rectangles must be in the same coordinates: the picture's own, or the parent's when a
    // row offsets them by the child's position.
    juce::Rectangle<int> ink, allowed;
    // Zero skips the width check in the test loop.
    int naturalWidth = 0;
    // Read together with the ink height to tell a single line from wrapped text.
    float fontHeight = 0.0f;
    juce::Image picture;
};
} // namespace

// Each row builds or lays out its element for the given mode and scale, measures its text's ink,
// and the loop checks it against the row's area and minimum height.
TEST_F (TextFit, TextsStayInsideTheirControlsAndScale)
{
    struct Row
    {
        const char* name;
        // Ink height at least this many pixels times the scale: the text grows with the interface.
        float minimumInkHeight;
        // Builds the element at scale s and measures it; some rows ignore the mode and the scale.
        std::function<Seen (GraphDocumentComponent&, bool dark, float s)> look;
    };

    const std::vector<Row> rows {
        { "alert button", 8.0f,
          [] (GraphDocumentComponent&, bool, float s)
          {
              // The dialog is owned here and destroyed when the lambda returns.
              std::unique_ptr<juce::AlertWindow> alert (QuitSaveFailedDialog::show (juce::File ("/home/user/session.pravel"), "Read-only file system",
                                                                                    { juce::File ("/home/user/PRAVEL.settings"), {} }, {}, nullptr));
              // When several buttons carry that text, the last one found is used.
              juce::TextButton* button = nullptr;
              for (auto* child : alert->getChildren())
                  if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Quit Without Saving")
                      button = b;
              Seen seen;
              // An empty result makes the test's non-empty check fail for this row.
              if (button == nullptr)
                  return seen;
              seen.picture = render (*button);
              // The ink is matched against the colour the text is drawn in while the button is
              // off.
              seen.ink = inkOf (seen.picture, button->findColour (juce::TextButton::textColourOffId));
              // The text must stay this many pixels clear of each side; for s = 2 that is 12
              // pixels. There is no vertical margin.
              const auto margin = juce::roundToInt (6.0f * s);
              seen.allowed = button->getLocalBounds().reduced (margin, 0);
              // Ends the modal state before the unique_ptr deletes the window.
              alert->exitModalState (0);
              return seen;
          } },
        { "OSC enable switch", 8.0f,
          [] (GraphDocumentComponent&, bool, float s)
          {
              OSCMonitor panel;
              // Set before setSize, since the resize lays the panel out using its scale.
              panel.scale = s;
              panel.setSize (juce::roundToInt (500 * s), juce::roundToInt (200 * s));
              auto& button = panel.enableButton;
              Seen seen;
              seen.picture = render (button);
              seen.ink = inkOf (seen.picture, button.findColour (juce::ToggleButton::textColourId));
              // The whole button is the allowed area.
              seen.allowed = button.getLocalBounds();
              return seen;
          } },
        { "monitor output name", 6.0f,
          [] (GraphDocumentComponent& document, bool, float)
          {
              // The second monitor track of the shared document.
              auto& monitor = *document.monitorTracks[1];
              // Lays the track out so the label has its bounds before it is drawn.
              monitor.resized();
              monitor.mainDropDownLabel.setText ("Built-in Output", juce::dontSendNotification);
              auto& label = monitor.mainDropDownLabel;
              Seen seen;
              seen.picture = render (label);
              seen.ink = inkOf (seen.picture, label.findColour (juce::Label::textColourId));
              seen.allowed = label.getLocalBounds();
              // The font the look-and-feel draws the label in, so the natural width matches what
              // is drawn.
              const auto font = label.getLookAndFeel().getLabelFont (label);
              seen.naturalWidth = font.getStringWidth (label.getText());
              seen.fontHeight = font.getHeight();
              return seen;
          } },
        { "recorder clock", 8.0f,
          [] (GraphDocumentComponent& document, bool, float s)
          {
              auto& recorder = *document.audioRecorderComponent;
              // Shown so the layout places it, and the clock is checked against where it ends up.
              recorder.openFolderButton->setVisible (true);
              recorder.resized();
              Seen seen;
              seen.picture = render (recorder.timeDisplay);
              // Offset by the display's position so the ink is in the recorder's coordinates, like
              // the folder button's ink.
              seen.ink = inkOf (seen.picture, recorder.timeDisplay.textColour) + recorder.timeDisplay.getPosition();
              // Any opaque pixel of the button counts, whatever its colour.
              const auto folderInk = inkOnTransparent (render (*recorder.openFolderButton)) + recorder.openFolderButton->getPosition();
              // The clock must end 3 scaled pixels before the folder icon's first stroke. With the
              // icon starting at x 300 and s = 2, the allowed right edge is 294. The height of
              // 1000 leaves it unbounded vertically.
              seen.allowed = juce::Rectangle<int>::leftTopRightBottom (0, 0, folderInk.getX() - juce::roundToInt (3.0f * s), 1000);
              return seen;
          } },
        { "loudness scale", 6.0f,
          [] (GraphDocumentComponent&, bool dark, float s)
          {
              LufsMeterComponent scale (LufsMeterComponent::processorLevelMeter, LufsMeterComponent::dBScale, LufsMeterComponent::horizontal,
                                        LufsMeterComponent::windowView, nullptr, nullptr);
              // Sets the meter's colours for the mode before it is drawn.
              scale.darkModeInternalChanged (dark);
              // Set before setBounds, which lays the meter out at its scale.
              scale.scale = s;
              scale.setBounds (0, 0, juce::roundToInt (540 * s), juce::roundToInt (70 * s));
              Seen seen;
              seen.picture = render (scale);
              // "-inf" is the first label from the left.
              seen.ink = inkOf (seen.picture.getClippedImage ({ 0, 0, juce::roundToInt (30 * s), juce::roundToInt (30 * s) }), scale.scaleTextColour);
              // The label must sit at least 2 scaled pixels from the left edge. The clip starts at
              // (0, 0), so its ink already shares the meter's coordinates.
              seen.allowed = scale.getLocalBounds().withTrimmedLeft (juce::roundToInt (2.0f * s));
              return seen;
          } },
    };

    // Runs the rows once for each colour mode at each scale; the tag names the combination.
    forEachModeAndScale ({ 100.0f, 200.0f },
                         [&] (bool dark, float s, const juce::String& tag)
                         {
                             for (const auto& row : rows)
                             {
                                 SCOPED_TRACE (juce::String (row.name) + " " + tag);
                                 const auto seen = row.look (document(), dark, s);
                                 // Writes a file such as "text-fit-alert_button-" plus the tag,
                                 // with spaces turned into underscores.
                                 save (seen.picture, dark, juce::String ("text-fit-") + juce::String (row.name).replaceCharacter (' ', '_') + "-" + tag);
                                 // A failed ASSERT returns from this lambda, so the remaining rows
                                 // for this mode and scale are skipped.
                                 ASSERT_FALSE (seen.ink.isEmpty());
                                 EXPECT_TRUE (seen.allowed.contains (seen.ink)) << seen.ink.toString() << " in " << seen.allowed.toString();
                                 // For s = 2 and a minimum of 8, the ink must be at least 16
                                 // pixels tall.
                                 EXPECT_GE ((float) seen.ink.getHeight(), row.minimumInkHeight * s);
                                 // On one line, the text keeps its width: not squeezed.
                                 if (seen.naturalWidth > 0 && (float) seen.ink.getHeight() < 1.3f * seen.fontHeight)
                                 {
                                     // Ink shorter than 1.3 font heights is taken as one line.
                                     // With a natural width of 120, the ink must be at least 108
                                     // pixels wide.
                                     EXPECT_GE ((float) seen.ink.getWidth(), 0.9f * (float) seen.naturalWidth) << seen.naturalWidth;
                                 }
                             }
                         });
}
