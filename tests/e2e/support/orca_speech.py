"""Runs the screen reader Orca without a voice, writing each utterance to a file as a line
"SPEECH OUTPUT: '...'", so that a test reads what a user would hear.

    orca_speech.py FILE [orca arguments...]
"""
import logging
import runpy
import sys

from orca import speech

handler = logging.FileHandler(sys.argv[1], encoding="utf-8")
handler.setFormatter(logging.Formatter("%(message)s"))
logging.getLogger("speech").addHandler(handler)
# With no speech server nothing is voiced and no speech daemon is started; every utterance is
# still logged.
speech._initSpeechServer = lambda *args: None
sys.argv = ["orca"] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
