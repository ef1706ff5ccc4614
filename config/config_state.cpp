#include "config/config_state.h"

namespace porteye {

ConfigRecord Config;

}  // namespace porteye
