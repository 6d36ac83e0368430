"""Python values of asn1tools' conventions as JSON and back, for the oracle
fixtures (bytes, tuples, datetimes and non-finite floats are tagged)."""

import datetime
import math


def pack(v):
    if isinstance(v, dict):
        return {'$dict': [[k, pack(x)] for k, x in v.items()]}
    if isinstance(v, tuple):
        return {'$tuple': [pack(x) for x in v]}
    if isinstance(v, list):
        return [pack(x) for x in v]
    if isinstance(v, (bytes, bytearray)):
        return {'$bytes': bytes(v).hex()}
    if isinstance(v, datetime.datetime):
        return {'$datetime': v.isoformat()}
    if isinstance(v, float) and not math.isfinite(v):
        return {'$float': repr(v)}
    return v


def unpack(v):
    if isinstance(v, list):
        return [unpack(x) for x in v]
    if isinstance(v, dict):
        if '$dict' in v:
            return {k: unpack(x) for k, x in v['$dict']}
        if '$tuple' in v:
            return tuple(unpack(x) for x in v['$tuple'])
        if '$bytes' in v:
            return bytes.fromhex(v['$bytes'])
        if '$datetime' in v:
            return datetime.datetime.fromisoformat(v['$datetime'])
        if '$float' in v:
            return float(v['$float'])
    return v
