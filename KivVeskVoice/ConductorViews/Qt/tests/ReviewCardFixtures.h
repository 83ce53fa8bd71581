#pragma once
// The plans, receipts and results the review cards' widget tests draw.
#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorViews/ConductorActionRibbonModel.h"
#include "KivVeskVoice/ConductorViews/ConductorReceiptModel.h"
#include "conductorcore/tests/ConductorTestSupport.h"

namespace kiv::review_cards {

using namespace testing_support;

// A Context Routine plan carrying a selected text and, as no real plan does, a calendar event
// too: every box of the ribbon at once.
inline ConductorActionPlan planWithTextAndEvent() {
  PlanRequest request;
  request.actionID = "shortcut.summarize";
  request.sourceText = "summarize this and add it to my calendar";
  request.input = *ConductorActionInput::make(
      ConductorActionInputSource::selectedText,
      repeat("Quarterly numbers are attached. Please review the <b>draft</b> before Friday.\n", 12));
  const ConductorActionPlan plan = madePlan(request);
  auto event = ConductorCalendarEventPayload::make("Review draft", conductorDate(1700060400000.0),
                                                   conductorDate(1700065800000.0), false, "America/New_York",
                                                   ConductorCalendarDurationSource::spoken);
  return forged(plan, [&](Json& j) { j["calendarEvent"] = event->toJson(); });
}

inline ConductorActionRibbonModel ribbon(const ConductorActionPlan& plan, double nowMs = kNowMs) {
  return ConductorActionRibbonModel::make(plan, conductorDate(nowMs), "en_US", "America/New_York");
}

// A receipt of a plan made for `actionID` of the sample catalog, with the read query a query
// action needs.
inline ConductorActionReceipt receiptFor(std::string actionID, ConductorActionOutcome outcome, std::string connector,
                                         std::optional<ConductorReadQueryPayload> readQuery = std::nullopt) {
  PlanRequest request;
  request.actionID = std::move(actionID);
  request.readQuery = std::move(readQuery);
  return ConductorActionReceipt(Uuid::random(), madePlan(request), std::move(connector), outcome,
                                conductorDate(kNowMs + 1250));
}

inline ConductorActionReceipt weatherReceipt() {
  return receiptFor("query.weather", ConductorActionOutcome::completed, "MET Norway",
                    ConductorReadQueryPayload::Weather{"Tokyo"});
}

inline ConductorActionReceipt newsReceipt() {
  return receiptFor("query.web", ConductorActionOutcome::completed, "GDELT",
                    ConductorReadQueryPayload::Web{"latest news", ConductorWebSearchMode::news});
}

// As MET Norway's compact forecast gives it: no felt temperature, the next hour's rain.
inline ConductorQueryResult weatherResult() {
  WeatherLookupOutput output = weather(21.46, "partlycloudy_day");
  output.apparentTemperatureCelsius = std::nullopt;
  output.precipitationNextHourMillimeters = 0.25;
  output.provider = WeatherLookupOutput::Provider::metNorway;
  output.attribution = {"MET Norway", url("https://api.met.no/doc/License"), "Data from MET Norway (CC BY 4.0)",
                        std::nullopt};
  return result(output);
}

inline ConductorQueryResult knowledgeResult(int count = 3) {
  std::vector<KnowledgeSearchItem> items;
  for (int i = 1; i <= count; ++i) {
    KnowledgeSearchItem entry = item("Headline number " + std::to_string(i),
                                     "A short summary of article " + std::to_string(i) + " from the news service.");
    entry.url = url("https://news" + std::to_string(i) + ".example.com/article");
    entry.publisher = i == 1 ? std::optional<std::string>("The Daily Example") : std::nullopt;
    entry.publishedAt = conductorDate(kNowMs - i * 3600'000.0);
    items.push_back(entry);
  }
  KnowledgeSearchOutput output = knowledge(KnowledgeSearchOutput::Kind::latestNews, items,
                                           url("https://search.example.com/search?q=news"));
  output.attribution.serviceName = "GDELT";
  output.attribution.legalURL = url("https://www.gdeltproject.org/about.html");
  return result(output);
}

inline ConductorReceiptModel receiptModel(const ConductorActionReceipt& receipt,
                                          const std::optional<ConductorQueryResult>& result) {
  return ConductorReceiptModel::make(receipt, result, "en_US", "UTC");
}

}  // namespace kiv::review_cards
