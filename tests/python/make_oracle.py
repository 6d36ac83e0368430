#!/usr/bin/env python3
"""Records asn1tools' encodings and decodings of the oracle cases as small
fixture files in tests/python/oracle/, one per case: the schema files, the
type, the value, and for every codec asn1tools' octets and what asn1tools
decodes them to (or the error it raised). test_oracle.py holds tessel to them.

Needs the vendored asn1tools beside the repository (../shared/peers/vendor)
and, for the certificate, Debian's ca-certificates. Run it again after
changing a case:

    python3 tests/python/make_oracle.py
"""

import base64
import datetime
import glob
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SHARED = os.path.join(os.path.dirname(REPO), 'shared')
sys.path[:0] = [os.path.join(SHARED, 'peers', 'vendor', 'asn1tools'),
                os.path.join(SHARED, 'peers', 'vendor', 'bitstruct', 'src')]
import asn1tools  # noqa: E402
from values import pack  # noqa: E402

CODECS = ['ber', 'der', 'per', 'uper', 'oer', 'xer', 'jer']

RECORD = {
    'id': 1234, 'delta': -5, 'big': -1234567890123, 'flag': True, 'nothing': None,
    'name': 'hello world', 'data': bytes.fromhex('010203ff'), 'bits': (bytes.fromhex('a5f0'), 12),
    'vbits': (bytes.fromhex('a0'), 3), 'color': 'blue', 'ratio': 3.25, 'oid': '1.2.840.113549.1.1.11',
    'shapes': [('circle', 500), ('rect', {'w': 10, 'h': 20}), ('label', 'abc'), ('poly', [1, -2, 3])],
    'tags': ['a', 'bb'], 'version': 2, 'extra': True, 'more': bytes.fromhex('dead'),
}
# Defaults and OPTIONAL components left out, the lone extension addition
# present (asn1tools' XER and JER want every extension addition).
RECORD_SMALL = {
    'id': 0, 'big': 2 ** 70, 'flag': False, 'nothing': None, 'name': 'x', 'data': b'',
    'bits': (b'\x00\x10', 12), 'vbits': (b'', 0), 'oid': '2.999.1', 'shapes': [('rect', {'w': 0, 'h': 255})],
    'version': 255, 'extra': False,
}

SIB1 = {'message': ('c1', ('systemInformationBlockType1', {
    'cellAccessRelatedInfo': {
        'plmn-IdentityList': [{'plmn-Identity': {'mcc': [2, 4, 4], 'mnc': [0, 5]},
                               'cellReservedForOperatorUse': 'notReserved'}],
        'trackingAreaCode': (b'\x12\x34', 16), 'cellIdentity': (b'\x00\x12\x34\x50', 28),
        'cellBarred': 'notBarred', 'intraFreqReselection': 'allowed', 'csg-Indication': False},
    'cellSelectionInfo': {'q-RxLevMin': -60, 'q-RxLevMinOffset': 2},
    'p-Max': 23,
    'freqBandIndicator': 7,
    'schedulingInfoList': [{'si-Periodicity': 'rf16', 'sib-MappingInfo': []},
                           {'si-Periodicity': 'rf32', 'sib-MappingInfo': ['sibType3', 'sibType5']}],
    'si-WindowLength': 'ms20',
    'systemInfoValueTag': 3}))}

LDAP_SEARCH = {'messageID': 7, 'protocolOp': ('searchRequest', {
    'baseObject': b'dc=example,dc=com', 'scope': 'wholeSubtree', 'derefAliases': 'neverDerefAliases',
    'sizeLimit': 100, 'timeLimit': 0, 'typesOnly': False,
    'filter': ('and', [('equalityMatch', {'attributeDesc': b'objectClass', 'assertionValue': b'person'}),
                       ('substrings', {'type': b'cn', 'substrings': [('initial', b'Jo'), ('final', b'n')]}),
                       ('not', ('present', b'mail'))]),
    'attributes': [b'cn', b'mail']}), 'controls': [{'controlType': b'1.2.840.113556.1.4.319',
                                                    'criticality': True, 'controlValue': b'\x30\x00'}]}

SNMP = {'version': 0, 'community': b'public', 'data': ('get-response', {
    'request-id': 42, 'error-status': 0, 'error-index': 0, 'variable-bindings': [
        {'name': '1.3.6.1.2.1.1.1.0', 'value': ('simple', ('string', b'Linux'))},
        {'name': '1.3.6.1.2.1.1.3.0', 'value': ('application-wide', ('ticks', 123456))},
        {'name': '1.3.6.1.2.1.2.2.1.10.1', 'value': ('application-wide', ('counter', 4294967295))},
        {'name': '1.3.6.1.2.1.4.20.1.1.1', 'value': ('application-wide', ('address', ('internet', b'\x7f\x00\x00\x01')))},
        {'name': '1.3.6.1.2.1.1.2.0', 'value': ('simple', ('object', '1.3.6.1.4.1.8072.3.2.10'))},
        {'name': '1.3.6.1.2.1.1.7.0', 'value': ('simple', ('number', -72))}]})}


def certificate():
    """A real CA certificate (the smallest of the machine's), as asn1tools decodes its DER."""
    paths = sorted(glob.glob('/usr/share/ca-certificates/mozilla/*.crt'))
    ders = []
    for p in paths:
        text = open(p).read()
        body = text.split('-----BEGIN CERTIFICATE-----')[1].split('-----END CERTIFICATE-----')[0]
        ders.append(base64.b64decode(body))
    der = min(ders, key=len)
    spec = asn1tools.compile_files([os.path.join(SHARED, 'schemas/ietf/rfc5280.asn')], 'der')
    return spec.decode('Certificate', der)


UTC = datetime.timezone.utc
PLUS2 = datetime.timezone(datetime.timedelta(hours=2))
# One value of each type of oracle/Simple.asn.
SIMPLE = [
    ('utc', 'Utc', datetime.datetime(2024, 1, 2, 3, 4, 5)),
    ('utc_offset', 'Utc', datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=PLUS2)),
    ('gen_utc', 'Gen', datetime.datetime(2024, 1, 2, 3, 4, 5, 250000, tzinfo=UTC)),
    ('gen_local', 'Gen', datetime.datetime(2024, 1, 2, 3, 4, 5)),
    ('gen_offset', 'Gen', datetime.datetime(1999, 12, 31, 23, 59, 59, tzinfo=PLUS2)),
    ('flags', 'Flags', (b'\x84', 6)),
    ('flags_trailing', 'Flags', (b'\x80', 8)),
    ('real', 'Real', 0.1),
    ('real_inf', 'Real', float('-inf')),
    ('enum', 'Enum', 'high'),
    ('int', 'Int', -2 ** 64 - 1),
    ('bmp', 'Bmp', 'Gr\u00fc\u00dfe \u20ac'),
    ('universal', 'Universal', '\U0001d11e x'),
    ('oid_uuid', 'Oid', '2.25.329800735698586629295641978511506172918'),
    ('tagged', 'Tagged', 5),
    ('priv_high', 'PrivHigh', True),
]


def cases():
    peer = ['shared:peers/examples/peertest.asn']
    simple = ['repo:tests/python/oracle/Simple.asn']
    per = ['repo:tests/fixtures/per/PerComposite.asn']
    return [
        ('record', peer, 'Record', RECORD),
        ('record_small', peer, 'Record', RECORD_SMALL),
        ('per_outer', per, 'Outer', {'id': 1000, 'inner': {'p': True, 'q': ('big', 1000000)},
                                     'pairs': [{'a': True}, {'a': False, 'b': 7}], 'kind': 'z'}),
        ('per_rec', per, 'Rec', {'flag': False, 'count': 200, 'note': 'ab', 'extra': 'ok', 'x': 2, 'y': False,
                                 'tail': None}),
        ('per_unordered', per, 'Unordered', {'a': -5, 'b': True, 'c': 'z'}),
        ('rrc_sib1', ['shared:schemas/3gpp/rrc_8_6_0.asn'], 'BCCH-DL-SCH-Message', SIB1),
        ('rrc_bch', ['shared:schemas/3gpp/rrc_8_6_0.asn'], 'BCCH-BCH-Message',
         {'message': {'dl-Bandwidth': 'n50', 'phich-Config': {'phich-Duration': 'extended', 'phich-Resource': 'half'},
                      'systemFrameNumber': (b'\xa5', 8), 'spare': (b'\x00\x00', 10)}}),
        ('ldap_bind', ['shared:schemas/ietf/rfc4511.asn'], 'LDAPMessage',
         {'messageID': 1, 'protocolOp': ('bindRequest', {'version': 3, 'name': b'cn=admin',
                                                         'authentication': ('simple', b'secret')})}),
        ('ldap_search', ['shared:schemas/ietf/rfc4511.asn'], 'LDAPMessage', LDAP_SEARCH),
        ('snmp', ['shared:schemas/ietf/rfc1155.asn', 'shared:schemas/ietf/rfc1157.asn'], 'Message', SNMP),
        ('x509', ['shared:schemas/ietf/rfc5280.asn'], 'Certificate', certificate()),
    ] + [('simple_' + name, simple, type_name, value) for name, type_name, value in SIMPLE]


def main():
    out_dir = os.path.join(HERE, 'oracle')
    os.makedirs(out_dir, exist_ok=True)
    for name, files, type_name, value in cases():
        paths = [os.path.join(SHARED if f.startswith('shared:') else REPO, f.split(':', 1)[1]) for f in files]
        record = {'files': files, 'type': type_name, 'value': pack(value), 'codecs': {}}
        for codec in CODECS:
            if codec == 'xer' and isinstance(value, float) and not math.isfinite(value):
                # asn1tools' XER REAL encoder divides by 10 until below 10: endless for inf.
                record['codecs'][codec] = {'error': 'not attempted: asn1tools loops on a REAL infinity in XER'}
                continue
            try:
                spec = asn1tools.compile_files(paths, codec)
                encoded = spec.encode(type_name, value)
                decoded = spec.decode(type_name, encoded)
            except Exception as e:  # asn1tools cannot: the case has no oracle in this codec
                record['codecs'][codec] = {'error': '{}: {}'.format(type(e).__name__, e)}
                continue
            text = codec in ('xer', 'jer')
            record['codecs'][codec] = {'encoded': encoded.decode() if text else encoded.hex(),
                                       'decoded': pack(decoded)}
        with open(os.path.join(out_dir, name + '.json'), 'w') as f:
            json.dump(record, f, indent=1, sort_keys=True)
            f.write('\n')
        print(name, ', '.join('{} {}'.format(c, 'error' if 'error' in r else 'ok')
                              for c, r in record['codecs'].items()))


if __name__ == '__main__':
    main()
