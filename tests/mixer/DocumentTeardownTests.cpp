// The mixer document's teardown: captured applications handed back, buffers cleared, no audio block
// reaching a document that is going.
#include "MixerLiveTestSupport.h"

using namespace mixertest;

namespace
{
class DocumentTeardown : public MixerLive
{
};
} // namespace

TEST_F (DocumentTeardown, WithThePlayerStillAttachedTheDocumentStopsTheAudioBeforeItGoes)
{
    buildAndLaunch();
    deliverDeviceNotice();
    ASSERT_NE (doc().deviceManager->getCurrentAudioDevice(), nullptr);
    hal::test::runIO (20'000'000);
    hal::test::clearCaptureMessages();

    // No quit flow: the player is still the device's callback.
    document.reset();
    hal::test::runIO (20'000'000);
    hal::test::settle();

    // No application was captured: no 'rout'; the buffer clear is the last message.
    const auto messages = hal::test::captureMessages();
    ASSERT_FALSE (messages.empty());
    for (const auto& m : messages)
        EXPECT_NE (m.selector, (AudioObjectPropertySelector) 'rout');
    EXPECT_EQ (messages.back().selector, (AudioObjectPropertySelector) 'clrb');
}
