#pragma once
// The preferences of a Firefox profile made for one test: no first-run page, default-browser
// question, telemetry, update or restored session, so the page the test opens is all it shows.
namespace kiv::testing::desktop {

inline constexpr const char* firefoxTestPreferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("signon.rememberSignons", false);
)";

}  // namespace kiv::testing::desktop
