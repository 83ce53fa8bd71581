// The check of a model's rewrite against the transcript it rewrote. Every step adds what it
// finds to one list, so the caller sees all faults at once; the order of the steps is the
// order of the list.
#include "common/TextUnits.h"
#include "textcore/ProtectedTokenCounts.h"
#include "textcore/RewriteContentChecks.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/SafetyText.h"

#include <unicode/uchar.h>

#include <cmath>

namespace kiv {
namespace {

using EvaluatedViolation = RewriteSafetyViolation;
using EvaluatedViolations = std::vector<RewriteSafetyViolation>;

std::string symbolText(char32_t c) {
  std::string out;
  appendScalar(out, c);
  return out;
}

bool isSubsequence(const rewrite_content::ScalarList& part, const rewrite_content::ScalarList& whole) {
  std::size_t i = 0;
  for (std::size_t j = 0; j < whole.size() && i < part.size(); ++j) {
    if (whole[j] == part[i]) ++i;
  }
  return i == part.size();
}

// The candidate may shrink to the retention share and grow to the larger of the expansion
// multiple and the absolute allowance; an empty original allows only the allowance.
bool withinLengthWindow(const RewriteSafetyPolicy::Configuration& c, std::size_t u, std::size_t w) {
  const auto allowance = c.maximumAbsoluteExpansionScalars();
  const auto candidate = static_cast<std::int64_t>(w);
  if (u == 0) return candidate <= allowance;
  const auto original = static_cast<std::int64_t>(u);
  const auto upper = std::max(static_cast<std::int64_t>(std::ceil(c.maximumExpansionRatio() * static_cast<double>(u))),
                              original + allowance);
  const auto lower = static_cast<std::int64_t>(std::floor(c.minimumRetentionRatio() * static_cast<double>(u)));
  const double ratio = static_cast<double>(w) / static_cast<double>(u);
  return std::isfinite(ratio) && lower <= candidate && candidate <= upper;
}

// A candidate may carry over the original's restricted scalars but add none, and may hold no
// invisible control or format scalar other than white space. Adds at most one violation.
void appendUnsafeScalarViolations(std::string_view original, std::string_view candidate, EvaluatedViolations& out) {
  auto counts = rewrite_content::restrictedScalarCounts(original);
  auto useUp = [&](char32_t s) {
    auto it = counts.find(s);
    if (it == counts.end() || it->second < 1) return false;
    if (--it->second == 0) counts.erase(it);
    return true;
  };
  for (std::size_t pos = 0; pos < candidate.size();) {
    const char32_t s = decodeScalar(candidate, pos);
    if (s < 0x80 && ((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z') || (s >= '0' && s <= '9') || s == ' ')) continue;
    if (safety_text::inCategories(s, U_GC_P_MASK)) {
      if (rewrite_content::isAllowedFormattingPunctuation(s) || useUp(s)) continue;
      out.push_back(EvaluatedViolation::IntroducedSymbol{symbolText(s)});
      return;
    }
    if (safety_text::inCategories(s, U_GC_S_MASK) || s == 0x200C || s == 0x200D) {
      if (useUp(s)) continue;
      out.push_back(EvaluatedViolation::IntroducedSymbol{symbolText(s)});
      return;
    }
    if (safety_text::inCategories(s, U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK)) {
      if (safety_text::hasWhiteSpaceProperty(s)) continue;
      out.push_back(EvaluatedViolation::UnsafeControlCharacter{});
      return;
    }
  }
  // Counts that reach zero are erased, so the first entry left is the smallest scalar.
  if (!counts.empty()) out.push_back(EvaluatedViolation::MissingSymbol{symbolText(counts.begin()->first)});
}

}  // namespace

RewriteSafetyDecision RewriteSafetyPolicy::evaluate(std::string_view original, std::string_view candidate,
                                                    double modelConfidence) const {
  const Configuration& c = configuration_;
  EvaluatedViolations list;

  if (!std::isfinite(modelConfidence)) {
    list.push_back(EvaluatedViolation::NonFiniteConfidence{});
  } else if (modelConfidence < 0.0 || modelConfidence > 1.0) {
    list.push_back(EvaluatedViolation::ConfidenceOutOfRange{});
  }

  // Over-long input is refused before anything reads it past the bound.
  const auto limit = static_cast<std::size_t>(c.maxInputScalars());
  const std::size_t u = safety_text::scalarCountUpTo(original, limit);
  const std::size_t w = safety_text::scalarCountUpTo(candidate, limit);
  if (u > limit) list.push_back(EvaluatedViolation::SourceTooLong{});
  if (w > limit) list.push_back(EvaluatedViolation::CandidateTooLong{});
  if (u > limit || w > limit) return RewriteSafetyDecision{std::move(list)};

  if (!safety_text::trimWhitespaceAndNewlines(original).empty() &&
      safety_text::trimWhitespaceAndNewlines(candidate).empty()) {
    list.push_back(EvaluatedViolation::EmptyCandidate{});
  }

  if (u == 0 && w >= 1) list.push_back(EvaluatedViolation::IntroducedText{safety_text::excerpt(candidate)});

  const auto so = rewrite_content::semanticScalars(original);
  const auto sk = rewrite_content::semanticScalars(candidate);
  if (!so.empty() && sk.empty()) list.push_back(EvaluatedViolation::RemovedAllContent{});

  if (!withinLengthWindow(c, u, w)) list.push_back(EvaluatedViolation::LengthRatioOutOfBounds{});

  // Protected tokens; reaching the cap ends this step, since nothing more could be reported.
  const auto cap = c.maxReportedViolations();
  auto report = [&](RewriteSafetyViolation violation) {
    list.push_back(std::move(violation));
    return static_cast<std::int64_t>(list.size()) < cap;
  };
  token_counts::compare(
      token_counts::count(protectedTokens(original)), token_counts::count(protectedTokens(candidate)),
      [&](const token_counts::TokenKey& key) {
        return report(EvaluatedViolation::MissingProtectedToken{key.kind, key.value});
      },
      [&](const token_counts::TokenKey& key) {
        return report(EvaluatedViolation::IntroducedProtectedToken{key.kind, key.value});
      });

  const auto introducedWord = rewrite_content::firstIntroducedLatinWord(original, candidate);
  if (introducedWord) list.push_back(EvaluatedViolation::IntroducedText{*introducedWord});
  const auto removedWord = rewrite_content::firstRemovedNonFillerLatinWord(original, candidate);
  if (removedWord) list.push_back(EvaluatedViolation::RemovedText{*removedWord});

  // Content order: a candidate whose content is not a subsequence of the original's either
  // reordered it or brought new content; one that is may only have dropped fillers.
  if (!isSubsequence(sk, so)) {
    if (!introducedWord) {
      if (rewrite_content::hasNoIntroducedSemanticScalars(sk, so)) {
        list.push_back(EvaluatedViolation::ReorderedContent{});
      } else {
        list.push_back(EvaluatedViolation::IntroducedText{safety_text::excerpt(candidate)});
      }
    }
  } else if (!removedWord) {
    if (auto deleted = rewrite_content::firstDisallowedSemanticDeletion(so, sk)) {
      list.push_back(EvaluatedViolation::RemovedText{*deleted});
    }
  }

  appendUnsafeScalarViolations(original, candidate, list);

  return RewriteSafetyDecision{firstOccurrences(list, static_cast<std::size_t>(cap))};
}

bool RewriteSafetyPolicy::isSafeRewrite(std::string_view original, std::string_view candidate,
                                        double modelConfidence) const {
  return evaluate(original, candidate, modelConfidence).isAccepted();
}

}  // namespace kiv
