#include "platform/sim/ScriptedWeatherService.h"

#include <sstream>

namespace kiv {

ScriptedWeatherService::ScriptedWeatherService()
    : weather_(CurrentWeather{WallClockMilliseconds(std::chrono::duration<double, std::milli>(1767225600000.0)),
                              {12.5, Temperature::Unit::celsius},
                              {11.0, Temperature::Unit::celsius},
                              0.5,
                              {3.0, Speed::Unit::metersPerSecond},
                              "partlyCloudy",
                              WallClockMilliseconds(std::chrono::duration<double, std::milli>(1767226500000.0))}),
      attribution_(Attribution{"Scripted Weather", "https://weather.example/legal", "Data from Scripted Weather.",
                               "https://weather.example/mark-light.png"}) {}

void ScriptedWeatherService::setWeather(std::expected<CurrentWeather, PlatformError> reply) {
  std::lock_guard lock(mutex_);
  weather_ = std::move(reply);
}

void ScriptedWeatherService::setAttribution(std::expected<Attribution, PlatformError> reply) {
  std::lock_guard lock(mutex_);
  attribution_ = std::move(reply);
}

void ScriptedWeatherService::setHoldsAnswers(bool holds) {
  std::lock_guard lock(mutex_);
  holds_ = holds;
}

std::size_t ScriptedWeatherService::answerHeld() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (auto& answer : held) answer();
  return held.size();
}

std::vector<std::string> ScriptedWeatherService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedWeatherService::currentWeather(double latitude, double longitude, WeatherAnswer answer) {
  std::function<void()> run;
  {
    std::lock_guard lock(mutex_);
    std::ostringstream request;
    request.imbue(std::locale::classic());
    request << "weather " << latitude << ',' << longitude;
    requests_.push_back(request.str());
    run = [answer = std::move(answer), reply = weather_] { answer(reply); };
    if (holds_) {
      held_.push_back(std::move(run));
      return;
    }
  }
  run();
}

void ScriptedWeatherService::attribution(AttributionAnswer answer) {
  std::function<void()> run;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back("attribution");
    run = [answer = std::move(answer), reply = attribution_] { answer(reply); };
    if (holds_) {
      held_.push_back(std::move(run));
      return;
    }
  }
  run();
}

}  // namespace kiv
