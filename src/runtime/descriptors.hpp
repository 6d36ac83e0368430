// Every descriptor class, for code that dispatches on them.
#pragma once

#include "runtime/bitstring.hpp"
#include "runtime/choice.hpp"
#include "runtime/composite.hpp"
#include "runtime/constraint.hpp"
#include "runtime/enum.hpp"
#include "runtime/integer.hpp"
#include "runtime/kmstring.hpp"
#include "runtime/list.hpp"
#include "runtime/octetstring.hpp"
#include "runtime/oid.hpp"
#include "runtime/open.hpp"
#include "runtime/real.hpp"
#include "runtime/simple.hpp"
#include "runtime/tagged.hpp"
#include "runtime/time.hpp"
#include "runtime/types.hpp"
