// Every descriptor class, for code that dispatches on them.
#pragma once

#include "runtime/model/bitstring.hpp"
#include "runtime/model/choice.hpp"
#include "runtime/model/composite.hpp"
#include "runtime/model/constraint.hpp"
#include "runtime/model/enum.hpp"
#include "runtime/model/integer.hpp"
#include "runtime/model/kmstring.hpp"
#include "runtime/model/list.hpp"
#include "runtime/model/octetstring.hpp"
#include "runtime/model/oid.hpp"
#include "runtime/model/open.hpp"
#include "runtime/model/real.hpp"
#include "runtime/model/simple.hpp"
#include "runtime/model/tagged.hpp"
#include "runtime/model/time.hpp"
#include "runtime/model/types.hpp"
