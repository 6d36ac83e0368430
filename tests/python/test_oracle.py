"""tessel against asn1tools, rule by rule: for every recorded case
(oracle/*.json, written by make_oracle.py) tessel's encode gives asn1tools'
octets and its decode of asn1tools' octets gives asn1tools' value. XER and
JER are compared as XML and JSON, since the two write the same values with
different white space and number forms. Where asn1tools is wrong, the table
KNOWN says how and the test holds tessel to the right answer instead."""

import glob
import json
import os
import xml.etree.ElementTree as ET

import pytest

import tessel
from conftest import REPO, SHARED
from values import unpack

ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'oracle')

# (case, codec) -> where asn1tools and tessel part, why, and what the test
# checks instead. 'octets': asn1tools writes other octets; tessel's own
# encoding must differ from asn1tools' and decode to a value that encodes to
# it again, and with reads=True tessel reads asn1tools' octets as asn1tools
# does. 'value': asn1tools misreads the octets both write alike, and tessel
# reads them as asn1tools' value with the components given put right.
OER_GROUP = 'asn1tools writes the members of an extension addition group [[ ]] as additions of their own'
SET_OF_ORDER = 'asn1tools keeps the SET OF elements of DER and canonical OER in the given order; both sort them'
IMPLIED = 'asn1tools leaves ENUMERATED out of EXTENSIBILITY IMPLIED'
CHOICE_ORDER = 'asn1tools numbers PER CHOICE alternatives in textual order, not in the canonical order of their tags'
EMPTY_OPEN = 'asn1tools writes a NULL extension addition as an empty open type, not as the one octet 00'
OID_UNDER_2 = 'asn1tools reads an OBJECT IDENTIFIER under 2 with a second arc of 40 or more wrongly'
UTC_SECONDS = 'in BER, asn1tools leaves zero seconds out of a UTCTime; tessel writes them'
NAMED_BITS = 'asn1tools keeps the trailing zero bits of a named-bit BIT STRING in DER, OER and XER; the canonical forms drop them'
REAL_TEXT = 'XER REAL text: asn1tools writes the shortest digits (0.1E0), tessel all that the double needs (1.00000000000000006E-1)'
XER_LIST = 'XER of a SET OF named CHOICE: asn1tools puts each value in an element of the identifier, tessel writes the value list'
KNOWN = {
    ('record', 'oer'): (OER_GROUP, 'octets', False),
    ('record_small', 'oer'): (OER_GROUP, 'octets', False),
    ('per_rec', 'oer'): (OER_GROUP, 'octets', False),
    ('per_rec', 'per'): (EMPTY_OPEN, 'octets', False),
    ('per_rec', 'uper'): (EMPTY_OPEN, 'octets', False),
    ('ldap_search', 'der'): (SET_OF_ORDER, 'octets', True),
    ('ldap_search', 'oer'): (SET_OF_ORDER, 'octets', True),
    ('ldap_search', 'per'): (IMPLIED, 'octets', False),
    ('ldap_search', 'uper'): (IMPLIED, 'octets', False),
    ('ldap_search', 'xer'): (XER_LIST, 'octets', False),
    ('snmp', 'per'): (CHOICE_ORDER, 'octets', False),
    ('snmp', 'uper'): (CHOICE_ORDER, 'octets', False),
    ('x509', 'ber'): (UTC_SECONDS, 'octets', True),
    ('simple_flags_trailing', 'der'): (NAMED_BITS, 'octets', True),
    ('simple_flags_trailing', 'oer'): (NAMED_BITS, 'octets', True),
    ('simple_flags_trailing', 'xer'): (NAMED_BITS, 'octets', True),
    ('simple_real', 'xer'): (REAL_TEXT, 'octets', True),
    ('record_small', 'ber'): (OID_UNDER_2, 'value', {'oid': '2.999.1'}),
    ('record_small', 'der'): (OID_UNDER_2, 'value', {'oid': '2.999.1'}),
    ('record_small', 'per'): (OID_UNDER_2, 'value', {'oid': '2.999.1'}),
    ('record_small', 'uper'): (OID_UNDER_2, 'value', {'oid': '2.999.1'}),
}


def xml_tree(text):
    def norm(e):
        return (e.tag, (e.text or '').strip(), [norm(c) for c in e])
    return norm(ET.fromstring(text))


def load_cases():
    out = []
    for path in sorted(glob.glob(os.path.join(ORACLE, '*.json'))):
        with open(path) as f:
            case = json.load(f)
        name = os.path.splitext(os.path.basename(path))[0]
        for codec, result in sorted(case['codecs'].items()):
            out.append(pytest.param(name, case, codec, result, id='{}-{}'.format(name, codec)))
    return out


_specs = {}


def spec_of(case, codec):
    key = (tuple(case['files']), codec)
    if key not in _specs:
        paths = [os.path.join(SHARED if f.startswith('shared:') else REPO, f.split(':', 1)[1]) for f in case['files']]
        missing = [p for p in paths if not os.path.exists(p)]
        if missing:
            pytest.skip('no schema ' + ', '.join(missing))
        _specs[key] = tessel.compile_files(paths, codec)
    return _specs[key]


@pytest.mark.parametrize('name,case,codec,result', load_cases())
def test_oracle(name, case, codec, result):
    spec = spec_of(case, codec)
    type_name = case['type']
    value = unpack(case['value'])
    encoded = spec.encode(type_name, value)
    mine = spec.decode(type_name, encoded)
    if 'error' in result:
        assert spec.encode(type_name, mine) == encoded
        pytest.skip('asn1tools cannot: ' + result['error'])
    theirs = result['encoded']
    expected = unpack(result['decoded'])
    kind = None
    if (name, codec) in KNOWN:
        reason, kind, reads_theirs = KNOWN[(name, codec)]
        if kind == 'octets':
            text = codec in ('xer', 'jer')
            assert (encoded.decode() if text else encoded.hex()) != theirs, \
                'asn1tools fault no longer shows: ' + reason
            assert spec.encode(type_name, mine) == encoded
            if reads_theirs:
                assert spec.decode(type_name, theirs.encode() if text else bytes.fromhex(theirs)) == expected
            return
        fixed = dict(expected, **reads_theirs)
        assert fixed != expected, 'asn1tools fault no longer shows: ' + reason
        expected = fixed
    assert mine == expected
    if codec == 'xer':
        assert xml_tree(encoded) == xml_tree(theirs)
        octets = theirs.encode()
    elif codec == 'jer':
        assert json.loads(encoded) == json.loads(theirs)
        octets = theirs.encode()
    else:
        assert encoded.hex() == theirs
        octets = bytes.fromhex(theirs)
    assert spec.decode(type_name, octets) == expected
    if codec not in ('xer', 'jer'):
        assert spec.decode_with_length(type_name, octets + b'\0\0') == (expected, len(octets))
