#!/usr/bin/perl
# Pages through the gateway with Net::SNPP, used unchanged as a monitoring host
# would use it. Arguments: port [user secret]. Prints what it saw; dies (exit
# status non-zero) at the first command refused that should not have been.
use strict;
use warnings;
use Net::SNPP;

my ($port, $user, $secret) = @ARGV;
my $snpp = Net::SNPP->new('127.0.0.1', Port => $port, Timeout => 20)
    or die "no connection\n";
sub fail { die "$_[0]: " . $snpp->code . ' ' . $snpp->message; }

if (defined $user) {
    $snpp->login($user, $secret) or fail('login');
}
$snpp->send(Pager => 'alice', Message => 'Disk full on db1') or fail('send');
# 2030-01-01 00:00:00 UTC, sent by the module as "300101000000 +0000".
$snpp->send(Pager => ['1', '2'], Message => 'two pagers', Hold => 1893456000)
    or fail('send two');
$snpp->subject('nightly') or fail('subject');
$snpp->caller_id('0312345678') or fail('caller id');
$snpp->pager_id('3') or fail('pager');
$snpp->data("first line\n", ".dotted\n") or fail('data');
$snpp->send() or fail('send data');
$snpp->help() or fail('help');
$snpp->pager_id('nobody') and die "an unknown pager was accepted\n";
print 'unknown pager: ', $snpp->code, "\n";
$snpp->reset() or fail('reset');
$snpp->quit();
print "done\n";
