/*
 * Shows the recording settings (file format, bit depth, quality, where in the chain to record,
 * record folder) together with free disk space, and hands the choices to the recorder panel. Each
 * offered format gets its own resolution and quality menus placed on the same spot, and only the
 * chosen format's pair is enabled and visible. The constructor reads the panel's current settings
 * into the menus. The destructor writes the chosen ones back, which showModal triggers by
 * destroying the dialog once the call-out box's modal loop ends. Combo box ids follow the
 * iteration order of fileFormats in both the constructor and showCurrentSettings.
 */
#include "recorder/RecordSettingsDialog.h"

#include "mixer/GraphDocumentComponent.h"
#include "recorder/AudioRecorder.h"
#include "recorder/AudioRecorderComponent.h"
#include "shell/MainHostWindow.h"
#include "system/HomeFolder.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace
{
const juce::Colour textColour (0xff3d4247);
const juce::Colour boxBackground (0xffeeeded);

// In the order the format box lists them (by name).
const char* const offeredFormats[] = { "AIFF file", "CoreAudio supported file", "FLAC file", "MP3 file", "Ogg-Vorbis file", "WAV file" };
} // namespace

RecordSettingsDialog::RecordSettingsDialog (GraphDocumentComponent* doc, juce::String& title, juce::Colour& backgroundColour, float s)
    : DialogWindow (title, backgroundColour, false, true, 1.0f), document (doc), scale (s)
{
    // The look and feel's scale matches the one resized uses for placing.
    lookAndFeel.scale = s;
    // The call-out box closes the dialog; a title bar of its own would cover the top row.
    setTitleBarHeight (0);

    // Keyed by name, so iteration follows the name order the format box uses.
    for (auto* name : offeredFormats)
        fileFormats[name].format = AudioRecorderComponent::createFormat (name);

    initLabel (fileFormatTitle, "fileFormatTitle", "File Format:");
    initLabel (resolutionTitle, "resolutionTitle", "Resolution:");
    initLabel (qualityTitle, "qualityTitle", "Quality:");
    initLabel (recordingOptionsTitle, "recordingOptionsTitleTitle", "Recording Options:");
    initLabel (diskSpaceTitle, "diskSpaceTitle", {});

    // Measured before the label text is set, since that text is built from these values.
    measureDiskSpace();
    diskSpaceTitle->setText (getDiskSpaceText (availableGB, capacityGB, volumeName), juce::dontSendNotification);
    diskSpaceTitle->setJustificationType (juce::Justification::topLeft);

    initComboBox (recordingOptionsComboBox, "recordingOptionsComboBox");
    recordingOptionsComboBox->addItem ("Before Plug-Ins", 1);
    recordingOptionsComboBox->addItem ("After Plug-Ins", 2);
    recordingOptionsComboBox->addItem ("Both Before And After Plug-Ins", 3);

    initComboBox (fileFormatComboBox, "fileFormatComboBox");
    // Ids start at 1, because a combo box keeps 0 for no selection.
    int n = 1;
    for (auto& [name, entry] : fileFormats)
    {
        fileFormatComboBox->addItem (name, n);

        // Each format's menus get its id as a suffix, such as "qualityComboBox4" for the fourth.
        // They start disabled and hidden until showCurrentSettings or a format choice shows them.
        const auto fillMenu = [this, n] (std::unique_ptr<juce::ComboBox>& menu, const juce::String& menuName, const juce::StringArray& items)
        {
            initComboBox (menu, menuName + juce::String (n));
            menu->setEnabled (false);
            menu->setVisible (false);
            int id = 1;
            for (const auto& item : items)
                menu->addItem (item, id++);
            // Defaults to the last item, such as "320 Kb/s CBR" among the MP3 options;
            // showCurrentSettings then selects the saved one when it is listed.
            if (menu->getNumItems() > 0)
                menu->setSelectedId (menu->getNumItems(), juce::sendNotificationAsync);
        };

        juce::StringArray depths;
        // Bit depths become menu text, read back with getIntValue when the settings are applied.
        for (auto depth : entry.format->getPossibleBitDepths())
            depths.add (juce::String (depth));
        fillMenu (entry.resolutionMenu, "resolutionComboBox", depths);
        fillMenu (entry.qualityMenu, "qualityComboBox", entry.format->getQualityOptions());
        ++n;
    }

    // Runs after every menu exists, since it selects items in them.
    showCurrentSettings();

    juce::String folder;
    // Without a panel the folder stays empty.
    if (auto* panel = getRecorderPanel())
        panel->getRecordFolder (folder);
    initLabel (currentRecordingDirectoryTitle, "currentRecordingDirectoryTitle", "Record Folder:");
    currentRecordingDirectoryTitle->setJustificationType (juce::Justification::topLeft);
    initLabel (pathCurrentRecordingDirectory, "pathCurrentRecordingDirectory", folder);
    pathCurrentRecordingDirectory->setJustificationType (juce::Justification::topLeft);
    initLabel (recordFolderTitle, "recordFolderTitle", "Select Record Folder:");

    selectFolderButton = std::make_unique<juce::ToggleButton> ("SelectFolder");
    selectFolderButton->setButtonText ("Choose...");
    Component::addAndMakeVisible (*selectFolderButton);
    selectFolderButton->setWantsKeyboardFocus (false);
    selectFolderButton->setColour (juce::ToggleButton::textColourId, textColour);
    selectFolderButton->setLookAndFeel (&lookAndFeel);
    selectFolderButton->onClick = [this] { chooseFolder(); };
}

RecordSettingsDialog::~RecordSettingsDialog()
{
    // Runs first, while the combo boxes it reads still exist.
    applySettings();
    // Tells the main window that this dialog is no longer open.
    if (document != nullptr)
        if (auto* window = dynamic_cast<MainHostWindow*> (document->getTopLevelComponent()))
            window->recordSettingsDialogOpen = false;

    // Every child drops its pointer to lookAndFeel before that member is destroyed with the
    // dialog.
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    fileFormats.clear();
    fileFormatTitle.reset();
    resolutionTitle.reset();
    qualityTitle.reset();
    diskSpaceTitle.reset();
    recordingOptionsTitle.reset();
    fileFormatComboBox.reset();
    recordingOptionsComboBox.reset();
    recordFolderTitle.reset();
    selectFolderButton.reset();
    currentRecordingDirectoryTitle.reset();
    pathCurrentRecordingDirectory.reset();
}

AudioRecorderComponent* RecordSettingsDialog::getRecorderPanel() const
{
    return document != nullptr ? document->audioRecorderComponent.get() : nullptr;
}

void RecordSettingsDialog::initLabel (std::unique_ptr<juce::Label>& slot, const juce::String& name, const juce::String& text)
{
    slot = std::make_unique<juce::Label> (name);
    Component::addAndMakeVisible (*slot);
    slot->setColour (juce::Label::textColourId, textColour);
    slot->setText (text, juce::dontSendNotification);
    slot->setJustificationType (juce::Justification::centredLeft);
    slot->setLookAndFeel (&lookAndFeel);
}

void RecordSettingsDialog::initComboBox (std::unique_ptr<juce::ComboBox>& slot, const juce::String& name)
{
    slot = std::make_unique<juce::ComboBox> (name);
    Component::addAndMakeVisible (*slot);
    slot->setLookAndFeel (&lookAndFeel);
    slot->setJustificationType (juce::Justification::centred);
    slot->setColour (juce::ComboBox::textColourId, textColour);
    slot->setColour (juce::ComboBox::backgroundColourId, boxBackground);
    slot->addListener (this);
}

//==============================================================================
juce::String RecordSettingsDialog::getDiskSpaceText (float available, float capacity, const juce::String& volume)
{
    // Values 102.4 and 500 give "Available: 102.40 GB" and "Capacity: 500.00 GB", two decimals
    // each.
    return "Disk Space:" + juce::String ("\nAvailable: ") + juce::String (available, 2) + " GB \nCapacity: "
         + juce::String (capacity, 2) + " GB\nVolume: " + volume;
}

juce::String RecordSettingsDialog::getVolumeName (const juce::String& path)
{
    // The topmost folder on the same file system as the path is where that file system is mounted.
    struct stat info {};
    auto folder = juce::File::createFileWithoutCheckingPath (path);
    // Relative or unreadable paths give an empty name.
    if (! juce::File::isAbsolutePath (path) || ::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    for (;;)
    {
        const auto parent = folder.getParentDirectory();
        struct stat parentInfo {};
        // Stops at the root, whose parent is itself, at a parent it cannot stat, or where the
        // device id changes. For a home folder on the root volume this climbs all the way to "/".
        if (parent == folder || ::stat (parent.getFullPathName().toRawUTF8(), &parentInfo) != 0 || parentInfo.st_dev != info.st_dev)
            return folder.getFullPathName();
        folder = parent;
    }
}

void RecordSettingsDialog::measureDiskSpace()
{
    homeDirectory = juce::String (pravel::platform::homeFolder());

    struct statvfs info {};
    // If the call fails, the figures keep the values they already held.
    if (::statvfs (homeDirectory.toRawUTF8(), &info) == 0)
    {
        // Blocks free to ordinary users times the fragment size, in decimal GB: 25,000,000 blocks
        // of 4096 bytes give 102.4.
        availableGB = (float) info.f_frsize * (float) info.f_bavail / 1000.0f / 1000.0f / 1000.0f;
        capacityGB = (float) info.f_frsize * (float) info.f_blocks / 1000.0f / 1000.0f / 1000.0f;
    }
    volumeName = getVolumeName (homeDirectory);
}

void RecordSettingsDialog::showCurrentSettings()
{
    juce::String formatName, quality;
    int bits = 0;
    // The first recording option is the default when there is no panel.
    auto options = (eRecordingOptions) 1;
    if (auto* panel = getRecorderPanel())
        panel->getFileFormat (formatName, bits, quality, options);

    // Ids 1 to 3 match the options added in the constructor.
    recordingOptionsComboBox->setSelectedId ((int) options, juce::sendNotificationAsync);

    // Counts ids in the same order the constructor assigned them.
    int n = 1;
    for (auto& [name, entry] : fileFormats)
    {
        // When the saved name matches no format, nothing is selected and every format's menus stay
        // hidden.
        if (name == formatName)
        {
            fileFormatComboBox->setSelectedId (n, juce::sendNotificationAsync);
            for (auto* menu : { entry.qualityMenu.get(), entry.resolutionMenu.get() })
            {
                menu->setEnabled (true);
                menu->setVisible (true);
            }
            const auto select = [] (juce::ComboBox& menu, const juce::String& text)
            {
                // Matches the exact item text and selects by index; with no match the menu keeps
                // its default last item.
                for (int i = 0; i < menu.getNumItems(); ++i)
                    if (menu.getItemText (i) == text)
                        return menu.setSelectedItemIndex (i, juce::sendNotificationAsync);
            };
            select (*entry.qualityMenu, quality);
            // The bit depth as text, so 16 gives "16", the form the resolution menu lists.
            select (*entry.resolutionMenu, juce::String (bits));
            return;
        }
        ++n;
    }
}

void RecordSettingsDialog::comboBoxChanged (juce::ComboBox* box)
{
    // Only the format box changes what is shown; the other menus are read when the settings are
    // applied.
    if (box != fileFormatComboBox.get())
        return;

    const auto chosen = box->getText();
    for (auto& [name, entry] : fileFormats)
    {
        // Compared by the box's text, which is the format's name.
        const auto shown = name == chosen;
        for (auto* menu : { entry.qualityMenu.get(), entry.resolutionMenu.get() })
        {
            menu->setEnabled (shown);
            menu->setVisible (shown);
        }
    }
}

void RecordSettingsDialog::chooseFolder()
{
    auto* panel = getRecorderPanel();
    if (panel == nullptr)
        return;

    juce::String folder;
    panel->getRecordFolder (folder);
    const juce::String title ("Select the location into which you would like to record");
    const auto start = juce::File::createFileWithoutCheckingPath (folder);

    juce::String chosen;
    // The provider replaces the native chooser when set, and an empty result from either means no
    // folder was chosen.
    if (chooseFolderProvider)
    {
        chosen = chooseFolderProvider (title, start);
    }
    else
    {
        juce::FileChooser chooser (title, start, {});
        if (chooser.browseForDirectory())
            chosen = chooser.getResult().getFullPathName();
    }

    if (chosen.isEmpty())
        return;

    // Stored on the panel at once, not with the other settings when the dialog closes.
    panel->setRecordFolder (chosen);
    pathCurrentRecordingDirectory->setText (chosen, juce::dontSendNotification);
}

void RecordSettingsDialog::applySettings()
{
    auto* panel = getRecorderPanel();
    // Without a panel there is nowhere to store, and without the format box there is no choice to
    // read.
    if (panel == nullptr || fileFormatComboBox == nullptr)
        return;

    // When no format is chosen, or the text names none, nothing is stored.
    const auto chosen = fileFormatComboBox->getText();
    for (auto& [name, entry] : fileFormats)
    {
        if (name != chosen)
            continue;

        auto options = (eRecordingOptions) recordingOptionsComboBox->getSelectedId();
        // The bit depth goes as a number parsed from the menu text, and the quality as the
        // option's text itself.
        panel->setFileFormat (name, entry.resolutionMenu->getText().getIntValue(), entry.qualityMenu->getText(), options);
        return;
    }
}

//==============================================================================
void RecordSettingsDialog::paint (juce::Graphics& g)
{
    DialogWindow::paint (g);
}

void RecordSettingsDialog::resized()
{
    DialogWindow::resized();

    // Positions are in design units scaled by the application scale; at 1.5, (420, 40, 100, 30)
    // becomes (630, 60, 150, 45).
    const auto place = [this] (juce::Component* c, int x, int y, int w, int h)
    {
        if (c != nullptr)
            c->setBounds (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale),
                          juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale));
    };

    place (fileFormatTitle.get(), 20, 10, 140, 30);
    place (resolutionTitle.get(), 420, 10, 100, 30);
    place (qualityTitle.get(), 240, 10, 150, 30);
    place (recordingOptionsTitle.get(), 20, 90, 150, 30);
    place (diskSpaceTitle.get(), 20, 170, 240, 150);
    place (fileFormatComboBox.get(), 20, 40, 200, 30);
    place (recordingOptionsComboBox.get(), 20, 120, 240, 30);
    // Every format's menus share one rectangle, and only the visible pair is seen there.
    for (auto& [name, entry] : fileFormats)
    {
        place (entry.resolutionMenu.get(), 420, 40, 100, 30);
        place (entry.qualityMenu.get(), 240, 40, 160, 30);
    }
    place (recordFolderTitle.get(), 280, 90, 150, 30);
    place (selectFolderButton.get(), 280, 120, 150, 30);
    place (currentRecordingDirectoryTitle.get(), 280, 170, 150, 30);
    place (pathCurrentRecordingDirectory.get(), 280, 190, 240, 100);
}

void RecordSettingsDialog::showModal (GraphDocumentComponent& document)
{
    juce::String title ("Recording Settings");
    juce::Colour background (0xffeeeded);
    // The application scale is a percentage, so 125 gives 1.25.
    const auto s = document.applicationScale / 100.0f;
    auto dialog = std::make_unique<RecordSettingsDialog> (&document, title, background, s);
    dialog->setName (title);
    dialog->setSize (juce::roundToIntAccurate ((double) designWidth * s), juce::roundToIntAccurate ((double) designHeight * s));

    // Inside the main window, pointing at its corner.
    auto* top = document.getTopLevelComponent();
    auto box = std::make_unique<juce::CallOutBox> (*dialog, juce::Rectangle<int>(), top);
    // Blocks here until the box closes.
    box->runModalLoop();
    // Goes first, since the box still holds the dialog as its content.
    box.reset();
    dialog.reset(); // applies the settings
}
