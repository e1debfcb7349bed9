"""A town of the gazetteer, as the rest of the studio sees it."""
from dataclasses import dataclass
from typing import Sequence

# The index's columns that make a Place, in the order _place reads them.
COLUMNS = "towns.id, towns.name, towns.region, towns.country, towns.latitude, towns.longitude, towns.timezone, towns.population, towns.namesake"


@dataclass(frozen=True)
class Place:
    id: int  # GeoNames' geonameid
    name: str
    region: str  # the first-level region's name, "" where the gazetteer has none
    country: str  # ISO 3166 two-letter code
    latitude: float
    longitude: float
    timezone: str
    population: int
    namesake: bool = False  # a bigger town of its country and region answers to its name

    def label(self) -> str:
        """"Paris, Île-de-France, FR": the text that finds this town again.
        Where a bigger town of the same region answers to the same name, the
        label ends with the town's coordinates: "Ashford, England, GB (51.43, -0.46)"."""
        # A comma inside a name would cut it apart when the label is typed back.
        label = ", ".join(" ".join(part.replace(",", " ").split()) for part in (self.name, self.region, self.country) if part)
        if self.namesake:
            label += " (%.2f, %.2f)" % (self.latitude, self.longitude)
        return label


def place(row: Sequence) -> Place:
    return Place(
        id=row[0], name=row[1], region=row[2], country=row[3], latitude=row[4],
        longitude=row[5], timezone=row[6], population=row[7], namesake=bool(row[8]),
    )
