"""How many workers make one per core: the cores this process may run on."""
import os


def usable_cpus() -> int:
    """The CPUs this process may run on (its affinity, as taskset or a
    container sets it), else all of them."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1
