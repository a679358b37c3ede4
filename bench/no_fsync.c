/* Preloaded by bench/run.sh to measure what flushing outputs to disk costs: the same run with
   fsync and fdatasync doing nothing. Never part of the program. */
int fsync(int fd) {
    (void)fd;
    return 0;
}
int fdatasync(int fd) {
    (void)fd;
    return 0;
}
