// The checks of runs of one attributed character several pairs at once, against the check of one pair.
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "pfs/text/lone_runs.h"

namespace ztk::test {
namespace {

// Eight pairs and the pair after them.
using Pairs = std::array<uint8_t, 18>;

template <RunBits family>
std::size_t loneRunsByPairs(const Pairs &b, std::size_t pairs) {
    std::size_t k = 0;
    while (k < pairs && loneRunFollows<family>(b[2 * k], b[2 * k + 1], b[2 * k + 2], b[2 * k + 3])) ++k;
    return k;
}

// Both checks at once against the pair by pair one; the message names the bytes where they differ.
template <RunBits family>
::testing::AssertionResult sameAsByPairs(const Pairs &b) {
    const std::size_t four = loneRunsAmongFour<family>(loadWord(b.data()), loadWord(b.data() + 2));
    std::size_t eight = loneRunsByPairs<family>(b, 8);
#if defined(ZTK_BYTE_VECTORS_SSE2)
    eight = loneRunsAmongEight<family>(loadVector(b.data()), loadVector(b.data() + 2));
#endif
    if (four == loneRunsByPairs<family>(b, 4) && eight == loneRunsByPairs<family>(b, 8))
        return ::testing::AssertionSuccess();
    std::string bytes;
    for (const uint8_t v : b) {
        bytes += ' ';
        bytes += std::to_string(v);
    }
    return ::testing::AssertionFailure() << "four " << four << ", eight " << eight << ", pair by pair "
                                         << loneRunsByPairs<family>(b, 8) << " for" << bytes;
}

template <RunBits family>
void expectEveryByteAtEveryPlace(const Pairs &background) {
    for (std::size_t place = 0; place < background.size(); ++place)
        for (int value = 0; value < 256; ++value) {
            Pairs b = background;
            b[place] = static_cast<uint8_t>(value);
            ASSERT_TRUE(sameAsByPairs<family>(b)) << "place " << place;
        }
}

// Attributes that change at every character, each of the bits in turn; then the same with the
// high bit of the attribute bytes and lead bytes near the ends of their range.
TEST(LoneRuns, EveryByteAtEveryPlaceOfAChainOfLoneRuns) {
    Pairs plain{}, varied{};
    for (std::size_t k = 0; k < 9; ++k) {
        plain[2 * k] = static_cast<uint8_t>(0xC1 + k);
        plain[2 * k + 1] = static_cast<uint8_t>(1u << (k % 3));
        varied[2 * k] = k % 2 == 0 ? 0x80 : 0xFE;
        varied[2 * k + 1] = static_cast<uint8_t>((k % 2 == 0 ? 0x80 : 0x20) | 1u << (k % 3));
    }
    for (const Pairs &background : {plain, varied}) {
        expectEveryByteAtEveryPlace<WRD_RUN_BITS>(background);
        expectEveryByteAtEveryPlace<TYPE3_RUN_BITS>(background);
        expectEveryByteAtEveryPlace<GERBIL_RUN_BITS>(background);
    }
}

// Bytes from the values the checks tell apart, anywhere.
RC_GTEST_PROP(LoneRuns, PairsOfTellingBytesGiveWhatThePairByPairCheckGives, ()) {
    const auto telling = rc::gen::element<uint8_t>(0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x10, 0x18, 0x20, 0x21, 0x40,
                                                   0x41, 0x48, 0x7F, 0x80, 0x81, 0x82, 0xA0, 0xC1, 0xC2, 0xE0, 0xFE, 0xFF);
    Pairs b{};
    for (uint8_t &v : b) v = *rc::gen::oneOf(telling, rc::gen::arbitrary<uint8_t>());
    for (const ::testing::AssertionResult &same :
         {sameAsByPairs<WRD_RUN_BITS>(b), sameAsByPairs<TYPE3_RUN_BITS>(b), sameAsByPairs<GERBIL_RUN_BITS>(b)})
        if (!same) RC_FAIL(same.message());
}

}  // namespace
}  // namespace ztk::test
