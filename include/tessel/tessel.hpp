// Everything a host needs: values, buffers, descriptors, traces, the plug-in.
#pragma once

#include "tessel/asn_type.hpp"
#include "tessel/buffer.hpp"
#include "tessel/entries.hpp"
#include "tessel/error.hpp"
#include "tessel/plugin.hpp"
#include "tessel/trace.hpp"
#include "tessel/type_class.hpp"
#include "tessel/value.hpp"
