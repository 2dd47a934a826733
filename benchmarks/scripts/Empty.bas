' Nothing: the start and end of a run.
