"""Finds the module under test: the build's (TESSEL_PYTHON_PATH, as ctest
sets it) or an installed one."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SHARED = os.path.join(os.path.dirname(REPO), 'shared')

if os.environ.get('TESSEL_PYTHON_PATH'):
    sys.path.insert(0, os.environ['TESSEL_PYTHON_PATH'])
sys.path.insert(0, HERE)
