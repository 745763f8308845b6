/*
 * Lays out the update dialog: the optional web view fills the top and the three buttons sit in a
 * row below it, all in proportions of the dialog's own size. The web view is added hidden and made
 * visible by the first paint.
 */
#include "updater/UpdateDialog.h"

UpdateDialog::UpdateDialog()
{
    dontAskAgainButton.setName ("dontAskAgainButton");
}

UpdateDialog::~UpdateDialog()
{
    // The look-and-feel member is declared last and so destroyed first; the buttons drop their
    // reference to it here, before that happens.
    for (auto* button : { &installButton, &remindMeLaterButton, &dontAskAgainButton })
        button->setLookAndFeel (nullptr);
}

void UpdateDialog::lookAndFeelChanged()
{
    remindMeLaterButton.setColour (juce::TextButton::buttonColourId, findColour (juce::ResizableWindow::backgroundColourId));
}

juce::String UpdateDialog::notesPageFor (const juce::String& site)
{
    // Trailing slashes are dropped so exactly one joins the site to the path; a setting not
    // starting with https: gives an empty text.
    const auto address = site.trim().trimCharactersAtEnd ("/") + "/pravel-updates/";
    return address.startsWithIgnoreCase ("https://") ? address : juce::String();
}

void UpdateDialog::showNotesPage (const juce::String& address)
{
    webView = std::make_unique<pravel::platform::SettledWebBrowser>();
    (*webView)->goToURL (address);
    // Hidden until the dialog first paints, so the page never shows over an empty window.
    addChildComponent (webView->get());
    resized();
}

void UpdateDialog::paint (juce::Graphics& g)
{
    if (webView != nullptr && ! (*webView)->isVisible())
        (*webView)->setVisible (true);
    g.fillAll (juce::Colours::white);
}

juce::Rectangle<int> UpdateDialog::sizeFor (float s, int monitorHeight)
{
    const int nominalHeight = juce::roundToInt (654.0f * s);
    // At scale 1 on a 600-high user area the nominal 654 does not fit, giving 495 x 540, which
    // keeps the 600 x 654 shape.
    if (monitorHeight < nominalHeight)
        return { juce::roundToInt (0.9 * 0.9174312 * monitorHeight), juce::roundToInt (0.9 * monitorHeight) };
    return { juce::roundToInt (600.0f * s), nominalHeight };
}

void UpdateDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // At 654 high the page takes 600, the row is 49 high from y 605, and each button is 34 high
    // within it.
    const int webHeight = juce::jmin (h, juce::roundToInt (h * 0.9174312));
    if (webView != nullptr)
        (*webView)->setBounds (0, 0, w, webHeight);

    const int rowHeight = juce::jmin (h - webHeight, juce::roundToInt (h * 0.074923545));
    const int rowY = h - rowHeight;
    const int buttonHeight = rowHeight - juce::jmin (rowHeight, juce::roundToInt (h * 0.02293578));

    const auto place = [&] (juce::Component& c, double x, double width)
    { c.setBounds (juce::jmin (w, juce::roundToInt (w * x)), rowY, juce::roundToInt (w * width), buttonHeight); };
    place (installButton, 0.05, 0.15);
    place (remindMeLaterButton, 0.25, 0.18333334);
    place (dontAskAgainButton, 0.75, 0.25);
}
