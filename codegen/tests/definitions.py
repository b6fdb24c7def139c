"""Where the generator and the interface definitions are. Importing this puts
the generator's modules on the import path of the tests."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CODEGEN = os.path.dirname(HERE)
ROOT = os.path.dirname(CODEGEN)
if CODEGEN not in sys.path:
    sys.path.insert(0, CODEGEN)

BRELIF = os.path.join(ROOT, "brelif", "brelif.xml")
BRELIF_SIDE = os.path.join(ROOT, "brelif", "brelif.wql.json")
BRELVUSKIF = os.path.join(ROOT, "brelvuskif", "brelvuskif.xml")
KIVIF = os.path.join(ROOT, "platform", "kivif", "kivif.xml")
