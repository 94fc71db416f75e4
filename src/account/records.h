// The game server's records as the account code names them; they are declared in the protocol module.
#pragma once

#include "protocol/records.h"
