#pragma once
// What the user is told, once, when the settings file was found damaged at the start: whether
// anything of it was kept, and where the file as it was now lies.
#include "platform/linux/JsonFilePreferencesStore.h"

#include <string>

namespace kiv {

// Through the "Localizable" table.
std::string settingsDamageText(const JsonFilePreferencesStore::Damage& damage);

}  // namespace kiv
