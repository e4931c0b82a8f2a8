// The plugins named on the command line.  Loading them and their callbacks
// belong to the plugin interface; the command line only records them.
#ifndef VANTOR_PLUGIN_H
#define VANTOR_PLUGIN_H

#include <string>
#include <vector>

#include "vantor.h"

namespace vantor {

class Loaded_plugin {
 public:
  explicit Loaded_plugin(const char* filename) : filename_(filename) {}
  void add_option(const char* option) { options_.push_back(option); }
  const std::string& filename() const { return filename_; }
  const std::vector<std::string>& options() const { return options_; }

 private:
  std::string filename_;
  std::vector<std::string> options_;
};

class Plugin_registry {
 public:
  void add_plugin(const char* filename) { plugins_.emplace_back(filename); }
  // The most recently named plugin, or null.
  Loaded_plugin* last_plugin() { return plugins_.empty() ? nullptr : &plugins_.back(); }
  const std::vector<Loaded_plugin>& plugins() const { return plugins_; }
  // Runs the plugins' clean-up handlers (none until plugins are loaded).
  void cleanup() const {}

 private:
  std::vector<Loaded_plugin> plugins_;
};

}  // namespace vantor

#endif
