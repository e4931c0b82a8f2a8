// Internal pieces of the Itanium demangler shared by its source files.
#ifndef VELMOR_DEMANGLE_ITANIUM_INTERNAL_H
#define VELMOR_DEMANGLE_ITANIUM_INTERNAL_H

#include "demangle/demangle.h"

dem_node* dem_new_component(dem_parse_state* st, int kind, dem_node* left, dem_node* right);
dem_node* dem_new_name_node(dem_parse_state* st, const char* text, int len);
dem_node* dem_parse_encoding(dem_parse_state* st, int top_level);
bool dem_add_substitution(dem_parse_state* st, dem_node* node);

#endif
