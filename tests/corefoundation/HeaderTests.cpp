/*
 * Checks that the CF and COM headers give the expected sizes and HRESULT values in C++, and that
 * the same headers compile and agree when used from C.
 */
#include <CoreFoundation/CFPlugInCOM.h>
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

extern "C" int pravelCoreFoundationHeadersInC(void);

TEST(CoreFoundationHeaders, ScalarTypesAndComConstantsHaveThePlatformLayout)
{
    EXPECT_EQ(sizeof(CFIndex), 8u);
    EXPECT_EQ(sizeof(UInt32), 4u);
    EXPECT_EQ(sizeof(SInt64), 8u);
    EXPECT_EQ(sizeof(Float32), 4u);
    EXPECT_EQ(sizeof(Boolean), 1u);
    EXPECT_EQ(sizeof(CFUUIDBytes), 16u);
    EXPECT_EQ(sizeof(IUnknownVTbl), 4 * sizeof(void*));
    EXPECT_EQ(E_NOINTERFACE, static_cast<HRESULT>(0x80000004));
    EXPECT_TRUE(FAILED(E_NOINTERFACE));
    EXPECT_TRUE(SUCCEEDED(S_OK));
    // 5 comes from the range 2+3, 16 from sizeof(CFUUIDBytes), and 1 because E_NOINTERFACE counts
    // as FAILED.
    EXPECT_EQ(pravelCoreFoundationHeadersInC(), 5 + 16 + 1);
}
