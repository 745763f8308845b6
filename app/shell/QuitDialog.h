#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class DialogDimLayer;

// "Are you sure?": shown over the dimmed main window when the user quits with the quit message on.
// It offers to hide the application instead, to cancel, or to quit, and has a "Don't show this
// again" switch that turns the quit message off.
class QuitDialog : public juce::TopLevelWindow
{
public:
    // What the dialog needs of the main window.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The mixer document's application scale in percent; nothing when there is no document.
        virtual std::optional<float> getApplicationScale() const = 0;
        // The window's close-button action: hides the application, audio runs on.
        virtual void closeButtonPressed() = 0;
        virtual void setQuitDialogShowing (bool showing) = 0;
        virtual void setShowQuitMessage (bool show) = 0;
        // Rebuilds the menu bar, so the Settings menu shows the changed option.
        virtual void updateMenu() = 0;
    };

    static constexpr int contentWidth = 374;
    static constexpr int contentHeight = 188;

    // onClose runs when the dialog is destroyed, however it ends.
    QuitDialog (Host& host, std::function<void()> onQuit, std::function<void()> onClose);
    ~QuitDialog() override;

    // What the quit flow does with a new dialog: transparent, the main window's size, centred on it
    // and always on top, with the dim layer shown over the window, modal (deleted when dismissed).
    // The caller then runs its modal loop. Returns the dialog, which owns itself.
    static QuitDialog* showOver (juce::Component& mainWindow, DialogDimLayer& dimLayer, Host& host,
                                 std::function<void()> onQuit);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Where the desktop cannot show through a window (no compositing), what lies behind the dialog:
    // the dimmed main window as it was when the dialog came. Invalid where the desktop composites.
    juce::Image behind;

    juce::Label titleLabel, hintLabel, noteLabel;
    juce::TextButton dontShowThisAgainText;
    juce::DrawableButton hideButton, quitButton, cancelButton, closeButton, dontShowThisAgainSwitch;

private:
    void dismiss();
    juce::Rectangle<int> place (float x, float y, float w, float h) const;

    Host& host;
    std::function<void()> onQuit, onClose;
    std::unique_ptr<juce::Drawable> background;
    float scale = 1.0f;
    float originX = 0.0f, originY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (QuitDialog)
};
