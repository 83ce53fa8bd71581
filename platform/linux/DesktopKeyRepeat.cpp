#include "platform/linux/DesktopKeyRepeat.h"

#include <gio/gio.h>

namespace kiv {

std::optional<DesktopKeyRepeat> readDesktopKeyRepeat() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.peripherals.keyboard", TRUE) : nullptr;
  if (!schema) return std::nullopt;
  std::optional<DesktopKeyRepeat> repeat;
  if (g_settings_schema_has_key(schema, "delay") && g_settings_schema_has_key(schema, "repeat-interval")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    GVariant* delay = g_settings_get_value(settings, "delay");
    GVariant* interval = g_settings_get_value(settings, "repeat-interval");
    if (g_variant_is_of_type(delay, G_VARIANT_TYPE_UINT32) && g_variant_is_of_type(interval, G_VARIANT_TYPE_UINT32)) {
      repeat = DesktopKeyRepeat{std::chrono::milliseconds(g_variant_get_uint32(delay)),
                                std::chrono::milliseconds(g_variant_get_uint32(interval))};
    }
    g_variant_unref(delay);
    g_variant_unref(interval);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return repeat;
}

}  // namespace kiv
