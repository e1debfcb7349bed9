"""Local clock times read as instants, against UTC instants worked out by
hand from each zone's published rules (not by the code under test)."""
import calendar

import pytest

from glyphize_studio.errors import StudioError
from glyphize_studio.moments import format_clock, resolve_moment


def utc(text: str) -> float:
    """Unix time of "YYYY-MM-DD HH:MM:SS" in UTC, by the calendar alone."""
    date, clock = text.split()
    return float(calendar.timegm(tuple(map(int, date.split("-") + clock.split(":"))) + (0, 0, 0)))


def read(when, zone):
    return resolve_moment(when, lambda: zone)


@pytest.mark.parametrize(
    "zone, local, instant, offset",
    [
        # Either side of the spring change and of the autumn one in Paris.
        ("Europe/Paris", "2021-03-28 01:59", "2021-03-28 00:59:00", "+01:00"),
        ("Europe/Paris", "2021-03-28 03:00", "2021-03-28 01:00:00", "+02:00"),
        ("Europe/Paris", "2021-10-31 01:59", "2021-10-30 23:59:00", "+02:00"),
        ("Europe/Paris", "2021-10-31 03:00", "2021-10-31 02:00:00", "+01:00"),
        ("Europe/Paris", "1990-05-17 14:30", "1990-05-17 12:30:00", "+02:00"),
        ("America/New_York", "2021-07-04 12:00", "2021-07-04 16:00:00", "-04:00"),
        ("America/New_York", "2021-01-15 12:00:30", "2021-01-15 17:00:30", "-05:00"),
        # Southern hemisphere: summer time in January.
        ("Australia/Sydney", "2021-01-15 12:00", "2021-01-15 01:00:00", "+11:00"),
        ("Australia/Sydney", "2021-07-15 12:00", "2021-07-15 02:00:00", "+10:00"),
        ("America/Sao_Paulo", "1990-01-15 12:00", "1990-01-15 14:00:00", "-02:00"),
        ("Pacific/Auckland", "1990-12-25 12:00", "1990-12-24 23:00:00", "+13:00"),
        # Zones whose offsets changed: Moscow kept +04 from 2011 to 2014,
        # Britain kept summer time all year 1968-71, Nepal moved to +05:45 in
        # 1986, Samoa jumped the date line at the end of 2011.
        ("Europe/Moscow", "2012-06-01 12:00", "2012-06-01 08:00:00", "+04:00"),
        ("Europe/Moscow", "2015-06-01 12:00", "2015-06-01 09:00:00", "+03:00"),
        ("Europe/London", "1969-01-15 12:00", "1969-01-15 11:00:00", "+01:00"),
        ("Asia/Kathmandu", "1990-06-01 12:00", "1990-06-01 06:15:00", "+05:45"),
        ("Pacific/Apia", "2011-12-29 12:00", "2011-12-29 22:00:00", "-10:00"),
        ("Pacific/Apia", "2011-12-31 12:00", "2011-12-30 22:00:00", "+14:00"),
        # Before 1970.
        ("Asia/Kolkata", "1960-01-01 00:00", "1959-12-31 18:30:00", "+05:30"),
        ("Africa/Johannesburg", "1950-06-01 12:00", "1950-06-01 10:00:00", "+02:00"),
        # Before 1900: local mean time, to the second.
        ("Europe/Paris", "1850-06-01 12:00", "1850-06-01 11:50:39", "+00:09:21"),
        ("America/New_York", "1880-01-01 12:00", "1880-01-01 16:56:02", "-04:56:02"),
    ],
)
def test_local_times_in_their_zone(zone, local, instant, offset):
    moment = read(local, zone)
    assert moment.epoch == utc(instant)
    assert moment.offset == offset
    assert moment.zone == zone


@pytest.mark.parametrize(
    "when, instant",
    [
        ("2021-03-28 02:30+01:00", "2021-03-28 01:30:00"),
        ("2021-10-31 02:30+02:00", "2021-10-31 00:30:00"),  # the fold, first time round
        ("2021-10-31 02:30+01:00", "2021-10-31 01:30:00"),  # and the second
        ("2021-10-31 02:30 -0330", "2021-10-31 06:00:00"),
        ("1990-05-17T12:30Z", "1990-05-17 12:30:00"),
        ("1990-05-17 12:30 UTC", "1990-05-17 12:30:00"),
    ],
)
def test_an_offset_makes_the_time_absolute(when, instant):
    def no_zone():
        raise AssertionError("the zone was asked for a time with an offset")

    assert resolve_moment(when, no_zone).epoch == utc(instant)


@pytest.mark.parametrize(
    "zone, local, message",
    [
        ("Europe/Paris", "2021-03-28 02:30",
         "2021-03-28 02:30 does not exist in Europe/Paris: clocks went from 02:00 to 03:00"),
        ("America/New_York", "2021-03-14 02:59:59",
         "2021-03-14 02:59:59 does not exist in America/New_York: clocks went from 02:00 to 03:00"),
        ("Australia/Sydney", "2021-10-03 02:00",
         "2021-10-03 02:00 does not exist in Australia/Sydney: clocks went from 02:00 to 03:00"),
        # Half an hour of summer time.
        ("Australia/Lord_Howe", "2021-10-03 02:15",
         "2021-10-03 02:15 does not exist in Australia/Lord_Howe: clocks went from 02:00 to 02:30"),
        # A whole day skipped.
        ("Pacific/Apia", "2011-12-30 12:00",
         "2011-12-30 12:00 does not exist in Pacific/Apia: clocks went from 2011-12-30 00:00 to 2011-12-31 00:00"),
    ],
)
def test_the_spring_gap_is_refused(zone, local, message):
    with pytest.raises(StudioError) as raised:
        read(local, zone)
    assert str(raised.value) == message
    assert (raised.value.field, raised.value.exit_code) == ("when", 2)


@pytest.mark.parametrize(
    "zone, local, first, second",
    [
        ("Europe/Paris", "2021-10-31 02:30", "+02:00", "+01:00"),
        ("America/New_York", "2021-11-07 01:30", "-04:00", "-05:00"),
        ("Australia/Sydney", "2021-04-04 02:30", "+11:00", "+10:00"),
    ],
)
def test_the_autumn_fold_asks_for_an_offset(zone, local, first, second):
    with pytest.raises(StudioError) as raised:
        read(local, zone)
    message = str(raised.value)
    assert message.startswith("%s happens twice in %s, at UTC%s and again at UTC%s" % (local, zone, first, second))
    assert message.endswith(": add the offset meant, for example \"%s%s\"" % (local, first))
    assert raised.value.field == "when"


@pytest.mark.parametrize(
    "when",
    ["17/05/1990 14:30", "1990-05-17 25:00", "1990-02-30 12:00", "1990-05-17 12:00+24:00", "noon"],
)
def test_unreadable_times_are_refused(when):
    with pytest.raises(StudioError) as raised:
        read(when, "Europe/Paris")
    assert raised.value.field == "when"
    assert repr(when) in str(raised.value)


def test_without_a_time_now_is_read_in_the_zone():
    moment = resolve_moment(None, lambda: "Asia/Tokyo", now=utc("2020-02-29 20:15:00"))
    assert moment.epoch == utc("2020-02-29 20:15:00")
    assert (format_clock(moment.local), moment.offset) == ("2020-03-01 05:15", "+09:00")


def test_an_unknown_zone_is_refused():
    with pytest.raises(StudioError) as raised:
        read("2020-01-01 12:00", "Mars/Olympus_Mons")
    assert raised.value.field == "zone"
    assert "Mars/Olympus_Mons" in str(raised.value)
