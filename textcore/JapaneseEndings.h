#pragma once
// Sentence endings of spoken Japanese that tell a question from a statement. The cleanup engine
// uses them to punctuate a sentence and the Japanese rewrite check to read its speech act; both
// try them in this order.
#include <array>
#include <string_view>

namespace kiv::japanese_endings {

inline constexpr std::array<std::string_view, 16> questionEndings = {
    "ではありませんか", "いただけませんか", "よろしいでしょうか", "いかがでしょうか",
    "ではないでしょうか", "ませんでしょうか", "でしょうか", "だろうか", "ませんか", "ましたか",
    "しますか", "ますか", "できますか", "ありますか", "いますか", "ですか"};

inline constexpr std::array<std::string_view, 15> declarativeEndings = {
    "ませんでした", "ございました", "ございません", "いただきます", "いたします", "ください",
    "なりました", "おります", "でした", "ました", "します", "なります", "ません", "です", "ます"};

}  // namespace kiv::japanese_endings
