#include "conductorcore/ConductorActionPlan.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace kiv {
namespace {

using testing_support::atMs;

// Plans come from plan making only; here the decoding path builds them field by field so the
// digest can be examined on exactly the values written below.
ConductorActionPlan planFrom(Json fields) {
  fields["digest"] = "";
  auto draft = ConductorActionPlan::fromJson(fields);
  EXPECT_TRUE(draft.has_value());
  fields["digest"] = ConductorPlanDigest::compute(*draft);
  return *ConductorActionPlan::fromJson(fields);
}

Json calendarPlanFields() {
  return *parseJson(R"({
    "schemaVersion": 4,
    "id": "6BA7B810-9DAD-41D1-80B4-00C04FD430C8",
    "issuedAt": 1700000000000,
    "expiresAt": 1700000120000,
    "catalogVersion": "production.1.5.0.0",
    "sourceText": "Tomorrow at 3 PM, add Dentist to my calendar",
    "source": "deterministic",
    "action": {"id": "system.calendar.create", "title": "Calendar", "target": "Calendar",
               "aliases": ["add to my calendar"], "risk": 1, "kind": {"createCalendarEvent": {}}},
    "calendarEvent": {"title": "Dentist", "startDate": 1700060400000, "endDate": 1700062200000,
                      "isAllDay": false, "timeZoneIdentifier": "Europe/Berlin",
                      "durationSource": "defaultThirtyMinutes"}
  })");
}

Json webPlanFields() {
  Json j = calendarPlanFields();
  j.erase("calendarEvent");
  j["sourceText"] = "open docs";
  j["source"] = "gemma4";
  j["action"] = *parseJson(R"({"id": "web.docs", "title": "Docs", "target": "https://docs.example.com/",
      "aliases": ["open docs"], "risk": 1, "kind": {"openHTTPSURL": {"_0": "https://docs.example.com/a/b"}}})");
  return j;
}

TEST(ConductorPlanDigest, KnownAnswerForACalendarPlan) {
  auto plan = planFrom(calendarPlanFields());
  EXPECT_EQ(ConductorPlanDigest::canonicalJson(plan),
            R"({"action":{"aliases":["add to my calendar"],"id":"system.calendar.create",)"
            R"("kind":{"createCalendarEvent":{}},"risk":1,"target":"Calendar","title":"Calendar"},)"
            R"("calendarEvent":{"durationSource":"defaultThirtyMinutes","endDate":1700062200000,"isAllDay":false,)"
            R"("startDate":1700060400000,"timeZoneIdentifier":"Europe/Berlin","title":"Dentist"},)"
            R"("catalogVersion":"production.1.5.0.0","expiresAt":1700000120000,)"
            R"("id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","issuedAt":1700000000000,"schemaVersion":4,)"
            R"("source":"deterministic","sourceText":"Tomorrow at 3 PM, add Dentist to my calendar"})");
  // SHA-256 of the bytes above, computed outside this code base.
  EXPECT_EQ(plan.digest(), "4f7228a2d65661e3df92f831dbd6faa3ac2f57ada11f700b61b1865e7b13fc4c");
  EXPECT_TRUE(plan.hasValidDigest());
}

TEST(ConductorPlanDigest, CanonicalBytesWithoutAndWithEachPayload) {
  const std::string head =
      R"({"action":{"aliases":["open docs"],"id":"web.docs","kind":{"openHTTPSURL":{"_0":"https://docs.example.com/a/b"}},)"
      R"("risk":1,"target":"https://docs.example.com/","title":"Docs"},)";
  const std::string middle =
      R"("catalogVersion":"production.1.5.0.0","expiresAt":1700000120000,"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8",)";
  const std::string issued = R"("issuedAt":1700000000000,)";
  const std::string end = R"("schemaVersion":4,"source":"gemma4","sourceText":"open docs"})";

  // No payload: no payload keys, "action" first, slashes unescaped.
  EXPECT_EQ(ConductorPlanDigest::canonicalJson(planFrom(webPlanFields())), head + middle + issued + end);

  Json withInput = webPlanFields();
  withInput["input"] = *parseJson(R"({"source":"selectedText","text":"line 1\n\"quoted\" a/b"})");
  EXPECT_EQ(ConductorPlanDigest::canonicalJson(planFrom(withInput)),
            head + middle + R"("input":{"source":"selectedText","text":"line 1\n\"quoted\" a/b"},)" + issued + end);

  Json withQuery = webPlanFields();
  withQuery["readQuery"] = *parseJson(R"({"localFiles":{"query":"tax report","maximumResults":10}})");
  EXPECT_EQ(ConductorPlanDigest::canonicalJson(planFrom(withQuery)),
            head + middle + issued + R"("readQuery":{"localFiles":{"maximumResults":10,"query":"tax report"}},)" + end);
}

TEST(ConductorPlanDigest, FractionalMillisecondsKeepTheirFraction) {
  Json j = webPlanFields();
  j["issuedAt"] = 1700000000000.5;
  auto bytes = ConductorPlanDigest::canonicalJson(planFrom(j));
  EXPECT_NE(bytes.find(R"("issuedAt":1700000000000.5,)"), std::string::npos) << bytes;
}

TEST(ConductorPlanDigest, ChangesWithEveryFieldButTheDigest) {
  const Json base = calendarPlanFields();
  const auto baseDigest = planFrom(base).digest();
  ASSERT_EQ(baseDigest.size(), 64u);

  Json digestOnly = base;
  digestOnly["digest"] = std::string(64, '0');
  EXPECT_EQ(ConductorPlanDigest::compute(*ConductorActionPlan::fromJson(digestOnly)), baseDigest);

  struct Mutation {
    const char* name;
    std::function<void(Json&)> apply;
  };
  const Mutation mutations[] = {
      {"schemaVersion", [](Json& j) { j["schemaVersion"] = 5; }},
      {"id", [](Json& j) { j["id"] = "6BA7B810-9DAD-41D1-80B4-00C04FD430C9"; }},
      {"issuedAt", [](Json& j) { j["issuedAt"] = 1700000000001.0; }},
      {"expiresAt one millisecond", [](Json& j) { j["expiresAt"] = 1700000120001.0; }},
      {"catalogVersion", [](Json& j) { j["catalogVersion"] = "production.1.5.0.1"; }},
      {"sourceText one character", [](Json& j) { j["sourceText"] = "Tomorrow at 3 PM, add Dentist to my calendaR"; }},
      {"source", [](Json& j) { j["source"] = "onDeviceModel"; }},
      {"action title", [](Json& j) { j["action"]["title"] = "Calendar!"; }},
      {"action target", [](Json& j) { j["action"]["target"] = "Kalender"; }},
      {"one alias", [](Json& j) { j["action"]["aliases"][0] = "add to my Calendar"; }},
      {"alias added", [](Json& j) { j["action"]["aliases"].push_back("calendar"); }},
      {"risk", [](Json& j) { j["action"]["risk"] = 2; }},
      {"action id", [](Json& j) { j["action"]["id"] = "system.calendar.create2"; }},
      {"kind", [](Json& j) { j["action"]["kind"] = *parseJson(R"({"searchWeb":{}})"); }},
      {"event title", [](Json& j) { j["calendarEvent"]["title"] = "Dentists"; }},
      {"event start", [](Json& j) { j["calendarEvent"]["startDate"] = 1700060400001.0; }},
      {"event all day", [](Json& j) { j["calendarEvent"]["isAllDay"] = true; }},
      {"event zone", [](Json& j) { j["calendarEvent"]["timeZoneIdentifier"] = "Europe/Paris"; }},
      {"event duration source", [](Json& j) { j["calendarEvent"]["durationSource"] = "spoken"; }},
      {"event removed", [](Json& j) { j.erase("calendarEvent"); }},
      {"input added", [](Json& j) { j["input"] = *parseJson(R"({"source":"selectedText","text":"x"})"); }},
      {"read query added", [](Json& j) { j["readQuery"] = *parseJson(R"({"songIdentification":{}})"); }},
  };
  for (const auto& m : mutations) {
    Json changed = base;
    m.apply(changed);
    EXPECT_NE(planFrom(changed).digest(), baseDigest) << m.name;
  }
}

TEST(ConductorActionPlan, DigestMustMatchExactly) {
  Json fields = calendarPlanFields();
  const auto plan = planFrom(fields);
  ASSERT_TRUE(plan.hasValidDigest());

  std::string oneDigit = plan.digest();
  oneDigit[10] = oneDigit[10] == 'a' ? 'b' : 'a';
  std::string upper = plan.digest();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, plan.digest());  // the known digest holds letters
  for (const auto& tampered : {oneDigit, upper, std::string()}) {
    fields["digest"] = tampered;
    EXPECT_FALSE(ConductorActionPlan::fromJson(fields)->hasValidDigest()) << tampered;
  }
}

TEST(ConductorActionPlan, UnencodablePlanHasNoValidDigest) {
  // A plan whose bytes cannot be written has the empty digest; an empty digest never matches.
  Json badText = calendarPlanFields();
  badText["sourceText"] = std::string("bad \xFF text");
  badText["digest"] = "";
  EXPECT_EQ(ConductorPlanDigest::compute(*ConductorActionPlan::fromJson(badText)), "");
  EXPECT_FALSE(ConductorActionPlan::fromJson(badText)->hasValidDigest());

  Json badDate = calendarPlanFields();
  badDate["expiresAt"] = std::numeric_limits<double>::quiet_NaN();
  badDate["digest"] = "";
  EXPECT_EQ(ConductorPlanDigest::compute(*ConductorActionPlan::fromJson(badDate)), "");
  EXPECT_FALSE(ConductorActionPlan::fromJson(badDate)->hasValidDigest());
}

TEST(ConductorActionPlan, ExpiryIsStrict) {
  const auto plan = planFrom(calendarPlanFields());
  const double expiry = 1700000120000.0;
  EXPECT_FALSE(plan.isExpired(atMs(expiry - 1)));
  EXPECT_FALSE(plan.isExpired(atMs(expiry - 0.001)));
  EXPECT_TRUE(plan.isExpired(atMs(expiry)));
  EXPECT_TRUE(plan.isExpired(atMs(expiry + 1)));
  EXPECT_TRUE(plan.isExpired(atMs(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ConductorActionPlan, EncodedFormRoundTripsAndDecodingChecksTypesOnly) {
  const auto plan = planFrom(calendarPlanFields());
  auto back = ConductorActionPlan::fromJson(plan.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, plan);
  EXPECT_EQ(back->calendarEvent()->title(), "Dentist");
  EXPECT_FALSE(back->input());
  EXPECT_FALSE(back->readQuery());

  Json missing = plan.toJson();
  missing.erase("catalogVersion");
  EXPECT_FALSE(ConductorActionPlan::fromJson(missing));
  Json badId = plan.toJson();
  badId["id"] = "not-a-uuid";
  EXPECT_FALSE(ConductorActionPlan::fromJson(badId));
  Json anySchema = plan.toJson();
  anySchema["schemaVersion"] = 99;
  EXPECT_EQ(ConductorActionPlan::fromJson(anySchema)->schemaVersion(), 99);
}

}  // namespace
}  // namespace kiv
