// The platform port for the browser: emscripten's in-memory files, with dup and fstat that keep to an unlinked file.
//
// The stream and the spill files are made in /tmp of the in-memory file system and unlinked at
// once, as on a disk. emscripten 3.1.6 looks dup and fstat up by the stream's path, so a dup of an
// unlinked file opens (or creates) whatever now has that name, and fstat fails: these two go by the
// open file itself here, and a duplicate shares the position with its original, as POSIX has it.
mergeInto(LibraryManager.library, {
  __syscall_dup__deps: ['$FS', '$SYSCALLS'],
  __syscall_dup: function(fd) {
    try {
      var old = SYSCALLS.getStreamFromFD(fd);
      if (!old.sharedPosition) {
        var shared = {position: old.position};
        Object.defineProperty(old, 'sharedPosition', {value: shared});
        Object.defineProperty(old, 'position', {
          get: function() { return shared.position; },
          set: function(value) { shared.position = value; }
        });
      }
      var copy = FS.createStream(old);
      Object.defineProperty(copy, 'sharedPosition', {value: old.sharedPosition});
      Object.defineProperty(copy, 'position', Object.getOwnPropertyDescriptor(old, 'position'));
      return copy.fd;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
  __syscall_fstat64__deps: ['$FS', '$SYSCALLS'],
  __syscall_fstat64: function(fd, buf) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      return SYSCALLS.doStat(function() { return stream.node.node_ops.getattr(stream.node); }, stream.path, buf);
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
});
