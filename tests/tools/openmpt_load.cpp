// Loading a module into libopenmpt for the tools' tests, with every logged message kept.
#include "openmpt_load.h"

// libopenmpt calls this once per log message during loading; `user` is the `Loaded` passed to the
// create call, so messages land in its log in the order they arrive.
static void collectLog(const char *message, void *user)
{
  static_cast<Loaded *>(user)->log.emplace_back(message);
}

std::unique_ptr<Loaded> loadModule(const std::vector<uint8_t> &bytes)
{
  // The holder is made before loading because its address is the callback's user pointer, so the
  // log fills while the create call runs.
  auto loaded = std::make_unique<Loaded>();
  int error = 0;
  const char *errorText = nullptr;
  loaded->module =
      openmpt_module_create_from_memory2(bytes.data(), bytes.size(), collectLog, loaded.get(),
                                         nullptr, nullptr, &error, &errorText, nullptr);
  if (!loaded->module)
    loaded->log.push_back("load failed: " + std::string(errorText ? errorText : "no reason given"));
  // The reason text has already been copied into the log, so it can be handed back to libopenmpt
  // here.
  openmpt_free_string(errorText);
  return loaded;
}

std::string metadata(openmpt_module *module, const char *key)
{
  const char *value = openmpt_module_get_metadata(module, key);
  std::string text = value ? value : "";
  // The value is copied into the string before libopenmpt frees it; a null result becomes an empty
  // string.
  openmpt_free_string(value);
  return text;
}
