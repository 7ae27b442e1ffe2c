# Ctrl-C in a script stops a long run, a model stepped by hand and both
# kinds of sweep between two steps, as KeyboardInterrupt: each call below
# would otherwise go on for hours.
import os
import signal
import subprocess
import sys
import textwrap

import pytest

FOREVER = 2**31 - 1

CALLS = {
    "run": f"sorvanel.run(1, steps={FOREVER}, threads=1)",
    "model": f"sorvanel.Model(1).step({FOREVER})",
    "sweep in memory": f"sorvanel.sweep(seeds=3, steps={FOREVER}, stop_at_edge=False, jobs=2)",
    "sweep in a folder": f"sorvanel.sweep(out=folder, seeds=3, steps={FOREVER}, stop_at_edge=False, jobs=2)",
    "sweep in a folder, one job": f"sorvanel.sweep(out=folder, seeds=2, steps={FOREVER}, stop_at_edge=False, jobs=1)",
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_ctrl_c_stops_the_call_between_two_steps(call, tmp_path):
    folder = tmp_path / "sweep"
    script = textwrap.dedent(f"""
        import sys, sorvanel
        folder = {str(folder)!r}
        print("calling", flush=True)
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(0)
        sys.exit(1)
    """)
    process = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    try:
        assert process.stdout.readline() == "calling\n"
        # Long enough for the call to be under way; the interrupt is seen
        # within a tenth of a second of it.
        try:
            process.wait(timeout=1)
        except subprocess.TimeoutExpired:
            pass
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert process.returncode == 0, err
    assert out.endswith("interrupted\n"), out
    if "folder" in call:
        # The folder is left as a sweep to go on with: no file half made.
        import sorvanel
        assert sorvanel.read_runs(folder) == []
        temporary = [p.name for p in folder.rglob(".*") if p.is_file()]
        assert temporary == [], temporary
        assert not list((folder / "histories").iterdir())
