#include "KivVeskVoice/Overlay/Qt/GioAccessibilityDisplaySettings.h"

#include <gio/gio.h>

#include <optional>

namespace kiv {

namespace {

std::optional<bool> readBoolean(const std::string& schemaId, const std::string& key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
  if (!schema) return std::nullopt;
  std::optional<bool> value;
  if (g_settings_schema_has_key(schema, key.c_str())) {
    GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key.c_str());
    const bool isBoolean = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_BOOLEAN);
    g_settings_schema_key_unref(schemaKey);
    if (isBoolean) {
      GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
      value = g_settings_get_boolean(settings, key.c_str()) != FALSE;
      g_object_unref(settings);
    }
  }
  g_settings_schema_unref(schema);
  return value;
}

}  // namespace

bool GioAccessibilityDisplaySettings::reduceMotion() const {
  return readBoolean(keys_.interfaceSchema, keys_.animationsKey) == false;
}

bool GioAccessibilityDisplaySettings::increaseContrast() const {
  return readBoolean(keys_.contrastSchema, keys_.contrastKey).value_or(false);
}

}  // namespace kiv
