# Holds files' fcntl write locks, the kind apt and dpkg take, for some seconds:
#   perl HoldLocks.pl SECONDS FILE...
# Prints "held" once every lock is taken. flock(1) takes a different kind of lock,
# which apt would not notice.
use strict;
use warnings;
use Fcntl qw(O_RDWR O_CREAT SEEK_SET F_WRLCK F_SETLKW);

my ($seconds, @paths) = @ARGV;
my @handles;
for my $path (@paths) {
    sysopen(my $fh, $path, O_RDWR | O_CREAT, 0640) or die "open $path: $!";
    # struct flock on LP64 Linux: type, whence, start, length, pid.
    my $lock = pack('s s x4 q q i x4', F_WRLCK, SEEK_SET, 0, 0, 0);
    fcntl($fh, F_SETLKW, $lock) or die "lock $path: $!";
    push @handles, $fh;
}
$| = 1;
print "held\n";
sleep $seconds;
