' Run when the machine is chosen: nothing to declare.
