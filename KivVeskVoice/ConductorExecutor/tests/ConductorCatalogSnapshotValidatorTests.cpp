// The plan's action against the snapshot: exactly one definition with its identifier, equal in
// every field.
#include "KivVeskVoice/ConductorExecutor/ConductorCatalogSnapshotValidator.h"
#include "KivVeskVoice/ConductorExecutor/tests/ExecutorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace executor_testing;
using K = ConductorActionKind;
using R = ConductorActionRisk;

ConductorActionDefinition mail(std::vector<std::string> aliases = {"open mail", "launch mail"},
                               K kind = K::OpenApplication{"com.apple.mail"}, R risk = R::low,
                               std::string title = "Mail", std::string target = "Mail") {
  return definition("app.mail", std::move(aliases), std::move(kind), risk, std::move(title), std::move(target));
}

TEST(ConductorCatalogSnapshotValidator, OnlyOneDefinitionEqualInEveryFieldPasses) {
  const auto others = sampleCatalog();
  std::vector<ConductorActionDefinition> withoutMail;
  for (const auto& d : others) {
    if (d.id() != "app.mail") withoutMail.push_back(d);
  }
  auto with = [&](std::vector<ConductorActionDefinition> extra) {
    auto snapshot = withoutMail;
    snapshot.insert(snapshot.begin() + 2, extra.begin(), extra.end());
    return snapshot;
  };
  const struct {
    const char* name;
    std::vector<ConductorActionDefinition> snapshot;
    bool expected;
  } cases[] = {
      {"the same definition among others", with({mail()}), true},
      {"alone", {mail()}, true},
      {"absent", withoutMail, false},
      {"empty snapshot", {}, false},
      {"listed twice, identically", with({mail(), mail()}), false},
      {"listed twice, once changed", with({mail(), mail({"open mail"})}), false},
      {"aliases in another order", with({mail({"launch mail", "open mail"})}), false},
      {"an alias fewer", with({mail({"open mail"})}), false},
      {"another title", with({mail({"open mail", "launch mail"}, K::OpenApplication{"com.apple.mail"}, R::low, "Post")}),
       false},
      {"another target",
       with({mail({"open mail", "launch mail"}, K::OpenApplication{"com.apple.mail"}, R::low, "Mail", "Post")}), false},
      {"another risk", with({mail({"open mail", "launch mail"}, K::OpenApplication{"com.apple.mail"}, R::medium)}),
       false},
      {"another payload", with({mail({"open mail", "launch mail"}, K::OpenApplication{"com.apple.Safari"})}), false},
      {"another kind", with({mail({"open mail", "launch mail"}, K::OpenHTTPSURL{"https://mail.example.com/"}, R::medium)}),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConductorCatalogSnapshotValidator::containsUniqueExactDefinition(mail(), c.snapshot), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace kiv
